// The one writer of the program's lines on the error output, for both of its processes: one prefix,
// and one line whatever the words it is given hold.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Writes "ostrevalen: " and `text` as one line, with one write, so that lines of two threads never
// mix. A line break or another control inside `text` (the words of SQLite or of the system may hold
// one) becomes a space: one line stays one line.
inline void ErrorLine(std::string_view text) {
    std::string line = "ostrevalen: ";
    for (const char c : text) line += static_cast<unsigned char>(c) < 0x20 || c == '\x7F' ? ' ' : c;
    line += '\n';
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

// A call that failed with `error` (an errno): "call: the system's words", then "; " and `then`.
inline void ErrorLine(std::string_view call, int error, std::string_view then = {}) {
    std::string text(call);
    text += ": " + std::error_code(error, std::generic_category()).message();
    if (!then.empty()) text += "; " + std::string(then);
    ErrorLine(text);
}

}  // namespace platform
