// A small box that asks for one line of text, in the main window's own looks.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Modal to the main window: `prompt` (GBK) above an edit box that holds `initial` (UTF-8) and at
// most `most_characters` characters, and 确定 and 取消; Return accepts, Escape cancels. The text
// typed, as UTF-8 (what the user types need not fit GBK); no value when cancelled. A screen reader
// hears the box by `title`, then `prompt`.
std::optional<std::string> InputBox(const std::string& title, const std::string& prompt, const std::string& initial,
                                    int most_characters);

}  // namespace platform
