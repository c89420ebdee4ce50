// The main window's widget: it asks the can-be-closed event before it closes and tells the
// size-changed event of every new size. Private to platform/.
#pragma once

#include <QCloseEvent>
#include <QWidget>

#include "platform/window_state.h"

namespace platform::internal {

class MainWindowWidget : public QWidget {
public:
    MainWindowWidget() { setAttribute(Qt::WA_DeleteOnClose); }
    // A window made after this one in the same process (a program run again) is waited for anew.
    ~MainWindowWidget() override {
        ws().shown.store(false);
        forget_all_controls();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The close that ends a session the can-be-closed event has already answered (the
        // session manager's "die" closes the windows) does not ask again; a close by the user does.
        const bool answered = ws().session_end_asked && !event->spontaneous();
        if (!ws().ending && !answered && ws().events.can_be_closed) {
            const std::optional<bool> answer = ws().events.can_be_closed();
            if (answer.has_value() && !*answer) {
                event->ignore();
                return;
            }
        }
        event->accept();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        notify_size_changed();
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange) notify_size_changed();
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        ws().shown.store(true);
    }

private:
    void notify_size_changed() {
        if (!ws().ending && ws().events.size_changed) ws().events.size_changed();
    }
};

}  // namespace platform::internal
