// The dialog in which the user names a file to save.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

namespace platform {

// Qt's dialog for a file to save, over the main window: it offers `suggested` (GBK) in the folder
// the user last saved to (else the home folder), with `filters` such as "CSV 文件 (*.csv);;TSV 文件
// (*.tsv)" (GBK), adds `default_suffix` to a name without one and asks before replacing a file.
// The path chosen, as the file system names it (UTF-8, not GBK: a name GBK cannot hold is still
// a name); no value when the user cancels.
std::optional<std::string> GetSaveFileName(const std::string& title, const std::string& suggested,
                                           const std::string& filters, const std::string& default_suffix);

}  // namespace platform
