// The program's settings, kept between runs where a desktop keeps them: QSettings' INI file in
// $XDG_CONFIG_HOME/ostrevalen/ (else ~/.config/ostrevalen/). User-interface thread.
#pragma once

#include <string>

namespace platform {

// The switch `key` as last written, or `fallback` when it never was (or cannot be read).
bool ReadSetting(const std::string& key, bool fallback);
// Writes the switch; a settings file that cannot be written leaves it as it was for the next run.
void WriteSetting(const std::string& key, bool value);

}  // namespace platform
