// The control registry that the window system's files share, private to platform/: handles, names
// and widgets of the controls (guarded by its mutex, since any thread looks up handles), and the
// window system's own state, which only the user-interface thread touches.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window_description.h"

namespace platform::internal {

struct Control {
    ControlKind kind = ControlKind::Label;
    std::string name;
    QPointer<QWidget> widget;
};

class MainWindowWidget;
class Dispatcher;

struct WindowSystem {
    std::mutex mutex;  // guards the registry and `accepting`
    std::unordered_map<std::uintptr_t, Control> controls;
    std::unordered_map<std::string, std::uintptr_t> by_name;
    std::vector<std::string> order;
    std::uintptr_t next_id = 1;
    std::uintptr_t main_id = 0;
    bool accepting = false;

    // User-interface thread only.
    QApplication* application = nullptr;
    Dispatcher* dispatcher = nullptr;
    QPointer<MainWindowWidget> main_window;
    bool session_end_asked = false;  // the can-be-closed event has answered the session manager
    QString last_save_folder;        // where the save dialog opens next
    EventBindings events;
    bool ending = false;
    unsigned current_sender = 0;
    std::atomic<bool> shown{false};
};

inline WindowSystem& ws() {
    static WindowSystem instance;
    return instance;
}

inline HWND to_handle(std::uintptr_t id) { return reinterpret_cast<HWND>(id); }
inline std::uintptr_t to_id(HWND handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// The widget of a handle, on the user-interface thread; null when it is gone.
inline QWidget* widget_of(HWND handle) {
    std::lock_guard lock(ws().mutex);
    const auto it = ws().controls.find(to_id(handle));
    return it == ws().controls.end() ? nullptr : it->second.widget.data();
}

inline void forget_all_controls() {
    std::lock_guard lock(ws().mutex);
    ws().controls.clear();
    ws().by_name.clear();
    ws().order.clear();
    ws().main_id = 0;
}

}  // namespace platform::internal
