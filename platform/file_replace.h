// Replacing a file's contents whole or not at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error_line.h"

namespace platform {

// Writes `bytes` to a new file beside `path` (same folder, so on the same file system), flushes it
// to the disk and renames it over `path`. On any failure the new file is removed and whatever was
// at `path` stays as it was, and the fault names the system call and its errno. A file replaced
// keeps its permissions; a new one gets 0666 less the umask.
std::optional<Fault> ReplaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace platform
