# Writes OUTPUT, a C++ source that holds the bytes of each file of FILES (a |-separated list) and defines
#   const std::vector<std::string_view>& FUNCTION();
# that returns them in that order. Run as a script: cmake -DOUTPUT=... -DFUNCTION=... -DFILES=... -P embed.cmake
string(REPLACE "|" ";" FILES "${FILES}")
set(body "// Generated from ${FILES}: do not edit.\n#include <string_view>\n#include <vector>\n\nnamespace {\n")
set(index 0)
set(views "")
foreach(file IN LISTS FILES)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "const char file_${index}[] = {${bytes}};\n")
  string(APPEND views "        std::string_view(file_${index}, ${size}),\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nconst std::vector<std::string_view>& ${FUNCTION}() {\n")
string(APPEND body "    static const std::vector<std::string_view> files = {\n${views}    };\n    return files;\n}\n")
file(WRITE "${OUTPUT}" "${body}")
