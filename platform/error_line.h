// The one fault type (a step that failed: its call, and the errno or the library's own words) and
// the one writer of the program's lines on the error output, for both of its processes: one
// prefix, and one line whatever the words it is given hold.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// A step that failed. `error` is the errno when the system refused the call; `words` say why when
// no errno does (a library's own message, such as SQLite's, or what was found instead of what was
// expected), and come before the system's words when both are given.
struct Fault {
    std::string call;  // the call and what it was made on: "open /home/u/.local", "sqlite3_open_v2"
    int error = 0;
    std::string words;

    // "call: why", the line's words.
    std::string text() const {
        std::string why = words;
        if (error != 0) {
            if (!why.empty()) why += ", ";
            why += std::error_code(error, std::generic_category()).message();
        }
        return call + ": " + (why.empty() ? "failed" : why);
    }
};

// `text` with each line break or other control (the words of SQLite or of the system may hold one)
// made a space: one line stays one line.
inline std::string OneLine(std::string_view text) {
    std::string line;
    for (const char c : text) line += static_cast<unsigned char>(c) < 0x20 || c == '\x7F' ? ' ' : c;
    return line;
}

// Writes "ostrevalen: " and `text` as one line (OneLine), with one write, so that lines of two
// threads never mix.
inline void ErrorLine(std::string_view text) {
    std::string line = "ostrevalen: " + OneLine(text) + '\n';
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

// A step that failed: "call: why", then "; " and `then`.
inline void ErrorLine(const Fault& fault, std::string_view then = {}) {
    std::string text = fault.text();
    if (!then.empty()) text += "; " + std::string(then);
    ErrorLine(text);
}

// A call that failed with `error` (an errno).
inline void ErrorLine(std::string_view call, int error, std::string_view then = {}) {
    ErrorLine(Fault{std::string(call), error, {}}, then);
}

}  // namespace platform
