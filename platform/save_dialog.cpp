// The save dialog over QFileDialog, modal to the main window; the folder last saved to is the
// window system's to remember, for as long as the program runs.
#include "platform/save_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/main_window_widget.h"
#include "platform/qt_text.h"
#include "platform/window_state.h"

namespace platform {
using namespace internal;

std::optional<std::string> GetSaveFileName(const std::string& title, const std::string& suggested,
                                           const std::string& filters, const std::string& default_suffix) {
    QFileDialog dialog(ws().main_window.data(), to_qt(title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(to_qt(filters).split(";;"));
    dialog.setDefaultSuffix(to_qt(default_suffix));
    dialog.setDirectory(ws().last_save_folder.isEmpty() ? QDir::homePath() : ws().last_save_folder);
    dialog.selectFile(to_qt(suggested));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().front();
    ws().last_save_folder = QFileInfo(chosen).absolutePath();
    return chosen.toStdString();
}

}  // namespace platform
