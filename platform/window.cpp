// The window system over Qt Widgets: starting it, loading the main window from its description,
// the message loop and the end, and the controls' texts and places.
//
// Everything that touches a widget runs on the user-interface thread. Other threads only look up
// handles (the registry is guarded by one mutex) and hand work over (hand_over.cpp).
#include "platform/window.h"

#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QSessionManager>
#include <QTranslator>

#include <algorithm>

#include "platform/accessibility.h"
#include "platform/controls.h"
#include "platform/decor.h"
#include "platform/process.h"
#include "platform/main_window_widget.h"
#include "platform/qt_text.h"
#include "platform/window_state.h"
#include "platform/work_events.h"

namespace platform {
using namespace internal;
namespace {

constexpr int kCoordinateLimit = 32627;
int clamp_position(int value) { return std::clamp(value, -kCoordinateLimit, kCoordinateLimit); }
int clamp_size(int value) { return std::clamp(value, 0, kCoordinateLimit); }

bool valid(const WindowDescription& description) {
    if (description.controls.empty() || description.width <= 0 || description.height <= 0) return false;
    std::unordered_map<std::string, int> seen;
    for (const auto& control : description.controls)
        if (control.name.empty() || control.width < 0 || control.height < 0 || !seen.emplace(control.name, 0).second)
            return false;
    for (const auto& control : description.controls)
        if ((!control.parent.empty() && (control.parent == control.name || !seen.count(control.parent))) ||
            (!control.speech.label_for.empty() && !seen.count(control.speech.label_for)))
            return false;
    return true;
}

// Every event is bound to a control the description has: a click to an image button, feedback to
// any control. A binding to a name the window lacks would never run.
bool bound_to_existing_controls(const WindowDescription& description, const EventBindings& events) {
    std::unordered_map<std::string, ControlKind> kinds;
    for (const auto& control : description.controls) kinds.emplace(control.name, control.kind);
    for (const auto& [name, handler] : events.clicked) {
        const auto found = kinds.find(name);
        if (found == kinds.end() || found->second != ControlKind::ImageButton) return false;
    }
    for (const auto& [name, handler] : events.feedback)
        if (!kinds.count(name)) return false;
    for (const auto& [name, handler] : events.returned) {
        const auto found = kinds.find(name);
        if (found == kinds.end() || found->second != ControlKind::EditBox) return false;
    }
    for (const auto& [name, handler] : events.commands) {
        const bool entry_exists = std::any_of(description.controls.begin(), description.controls.end(), [&](auto& c) {
            return std::any_of(c.command_menu.begin(), c.command_menu.end(), [&](auto& e) { return e.name == name; });
        });
        if (!entry_exists) return false;
    }
    return true;
}

// The steps of loading the main window, in the order LoadWindow takes them.

// The main window itself: its frame, size and background.
MainWindowWidget* make_main_window(const WindowDescription& description) {
    auto* main = new MainWindowWidget;
    ws().main_window = main;
    // A window closes for good: once it is destroyed, the message loop ends. Hiding or minimising
    // it ends nothing.
    main->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(main, &QObject::destroyed, [] { PostQuitMessage(0); });
    main->setObjectName(to_qt(description.name));
    main->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint);
    // The classic frame: 3 pixels on each side and a 22-pixel caption around the client area.
    main->setFixedSize(description.width - 6, description.height - 28);
    QPalette palette = main->palette();
    palette.setColor(QPalette::Window, ToColour(description.background));
    main->setPalette(palette);
    main->setAutoFillBackground(true);
    return main;
}

// The big and the small icon alike: the window manager picks the size it shows.
void set_window_icon(MainWindowWidget* main, const std::vector<std::string_view>& images) {
    QIcon icon;
    for (const std::string_view image : images) {
        QPixmap pixmap;
        if (pixmap.loadFromData(reinterpret_cast<const uchar*>(image.data()), static_cast<uint>(image.size()), "PNG"))
            icon.addPixmap(pixmap);
    }
    if (icon.isNull()) return;
    main->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}

// Centred on the free area of the screen it opens on, which need not start at (0,0).
void place_on_screen(MainWindowWidget* main, const WindowDescription& description) {
    if (QScreen* screen = main->screen()) {
        const QRect area = screen->availableGeometry();
        main->move(area.x() + (area.width() - description.width) / 2,
                   area.y() + (area.height() - description.height) / 2);
    } else {
        main->move(description.left, description.top);
    }
}

// Each control's widget, by the control's name.
using Widgets = std::unordered_map<std::string, QWidget*>;

// The widgets of the main window and its controls, entered in the registry under their handles and
// names, in the description's order.
Widgets register_controls(const WindowDescription& description, MainWindowWidget* main) {
    Widgets widgets;
    std::lock_guard lock(ws().mutex);
    ws().main_id = ws().next_id++;
    ws().controls[ws().main_id] = Control{ControlKind::PictureBox, description.name, main};
    for (const auto& control : description.controls) {
        QWidget* widget = make_widget(control);
        widget->setObjectName(to_qt(control.name));
        prepare_for_screen_readers(control, widget);
        widgets[control.name] = widget;
        const std::uintptr_t id = ws().next_id++;
        ws().controls[id] = Control{control.kind, control.name, widget};
        ws().by_name[control.name] = id;
        ws().order.push_back(control.name);
    }
    return widgets;
}

// Each control in its parent, at its place; earlier controls lie on top of later ones where they
// overlap.
void arrange_controls(const WindowDescription& description, const Widgets& widgets, MainWindowWidget* main) {
    for (const auto& control : description.controls) {
        QWidget* widget = widgets.at(control.name);
        widget->setParent(control.parent.empty() ? main : widgets.at(control.parent));
        widget->setGeometry(control.left, control.top, control.width, control.height);
        fit_label(widget);
        relate_for_screen_readers(control, widgets);
    }
    for (auto it = description.controls.rbegin(); it != description.controls.rend(); ++it)
        widgets.at(it->name)->raise();
}

// The handler of `name` among `handlers`, run only while the window system is not ending; none
// when `name` has none.
std::function<void()> while_running(const std::map<std::string, std::function<void()>>& handlers,
                                    const std::string& name) {
    const auto handler = handlers.find(name);
    if (handler == handlers.end()) return nullptr;
    return [action = handler->second] {
        if (!ws().ending) action();
    };
}

// The list's menus, the image buttons' clicks and Return in the edit boxes: each runs at once, and
// not at all once the window system is ending.
void bind_control_events(const WindowDescription& description, const EventBindings& events, const Widgets& widgets) {
    for (const auto& control : description.controls) {
        QWidget* widget = widgets.at(control.name);
        if (control.kind == ControlKind::ListView)
            add_list_menu(widget, control, events, [](std::function<void()> action) {
                if (!ws().ending) action();
            });
        if (control.kind == ControlKind::EditBox)
            if (auto action = while_running(events.returned, control.name))
                QObject::connect(static_cast<QLineEdit*>(widget), &QLineEdit::returnPressed, action);
        if (control.kind == ControlKind::ImageButton)
            if (auto action = while_running(events.clicked, control.name))
                QObject::connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, action);
    }
}

}  // namespace

void InitialiseWindowSystem(int& argc, char** argv) {
    // On a Wayland desktop the window runs on X11 (XWayland), where it is tested: its place on
    // the screen and the X session manager's log-off work there, and Qt looks for no Wayland
    // plugin. Where the user names a platform, or there is no X display, Qt decides.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication::setApplicationName("ostrevalen");
    QApplication::setDesktopFileName("com.example.Ostrevalen");
    ws().application = new QApplication(argc, argv);
    // The whole window is Chinese, so are Qt's own texts (context menus, buttons), whatever the
    // locale: Qt's translation from its translations folder, where qt6-translations-l10n puts it.
    auto* translator = new QTranslator(ws().application);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    QApplication::setQuitOnLastWindowClosed(false);  // the main window's end ends the loop (LoadWindow)
    // The stock GUI font of a Chinese desktop, from the CJK face the program depends on; the face
    // the window description names for its header is not on Linux and is substituted by the same.
    QFont::insertSubstitution(to_qt("微软雅黑"), "WenQuanYi Micro Hei");
    QFont gui_font("WenQuanYi Micro Hei");
    gui_font.setPixelSize(12);
    QApplication::setFont(gui_font);
    // Log-off and shut-down: the session manager asks whether the session may end. The answer is
    // yes by default; the main window's can-be-closed event runs as for a close and can only turn
    // it into no. The session manager's "die" that follows ends the message loop.
    QObject::connect(ws().application, &QGuiApplication::commitDataRequest, [](QSessionManager& manager) {
        if (ws().ending || !ws().main_window || !ws().events.can_be_closed) return;
        const std::optional<bool> answer = ws().events.can_be_closed();
        if (answer.has_value() && !*answer && manager.allowsInteraction()) manager.cancel();
        ws().session_end_asked = true;
    });
    InstallAccessibleInterfaces();
    ws().dispatcher = new Dispatcher;
    SetUserInterfaceThread();
    std::lock_guard lock(ws().mutex);
    ws().accepting = true;
}

HWND LoadWindow(const WindowDescription& description, const EventBindings& events) {
    if (!valid(description) || !bound_to_existing_controls(description, events)) return nullptr;
    ws().events = events;
    MainWindowWidget* main = make_main_window(description);
    set_window_icon(main, description.icon_images);
    place_on_screen(main, description);
    const Widgets widgets = register_controls(description, main);
    arrange_controls(description, widgets, main);
    bind_control_events(description, events, widgets);
    if (events.created) events.created();
    main->show();
    return to_handle(ws().main_id);
}

bool AnyWindowExists() { return !ws().main_window.isNull(); }

int RunMessageLoop() { return ws().application ? QApplication::exec() : 0; }

void PostQuitMessage(int exit_code) { QCoreApplication::exit(exit_code); }

void DestroyAllWindows() {
    {
        std::lock_guard lock(ws().mutex);
        ws().accepting = false;
    }
    ws().ending = true;
    if (ws().dispatcher) QCoreApplication::removePostedEvents(ws().dispatcher, WorkEvent::type());
    // Only the main window (and its controls with it) is ours to delete. Popups such as an edit
    // box's context menu belong to their control, message boxes to Qt or to a caller's stack
    // frame: they are hidden and go with the process.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != ws().main_window.data()) window->hide();
    delete ws().main_window.data();
    forget_all_controls();
}

HWND FindControl(const std::string& name) {
    std::lock_guard lock(ws().mutex);
    const auto it = ws().by_name.find(name);
    return it == ws().by_name.end() ? nullptr : to_handle(it->second);
}

HWND MainWindow() {
    std::lock_guard lock(ws().mutex);
    return to_handle(ws().main_id);
}

std::string GetWindowTextA(HWND window) {
    QWidget* widget = widget_of(window);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return from_qt(edit->text());
    if (auto* label = qobject_cast<QLabel*>(widget)) return from_qt(label->text());
    if (auto* button = qobject_cast<QPushButton*>(widget)) return from_qt(button->text());
    if (widget && widget->isWindow()) return from_qt(widget->windowTitle());
    return {};
}

void SetWindowTextA(HWND window, const std::string& text) {
    QWidget* widget = widget_of(window);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(to_qt(text));
    else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(to_qt(text));
        fit_label(label);
        status_line_changed(label);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) button->setText(to_qt(text));
    else if (widget && widget->isWindow()) widget->setWindowTitle(to_qt(text));
}

void SetFocus(HWND control) {
    if (QWidget* widget = widget_of(control)) widget->setFocus(Qt::OtherFocusReason);
}

void SetControlLeft(HWND control, int left) {
    if (QWidget* w = widget_of(control)) w->move(clamp_position(left), w->y());
}
void SetControlTop(HWND control, int top) {
    if (QWidget* w = widget_of(control)) w->move(w->x(), clamp_position(top));
}
void SetControlWidth(HWND control, int width) {
    if (QWidget* w = widget_of(control)) w->resize(clamp_size(width), w->height());
}
void SetControlHeight(HWND control, int height) {
    if (QWidget* w = widget_of(control)) w->resize(w->width(), clamp_size(height));
}
int GetControlLeft(HWND control) {
    QWidget* w = widget_of(control);
    return w ? w->x() : 0;
}
int GetControlTop(HWND control) {
    QWidget* w = widget_of(control);
    return w ? w->y() : 0;
}
int GetControlWidth(HWND control) {
    QWidget* w = widget_of(control);
    return w ? w->width() : 0;
}
int GetControlHeight(HWND control) {
    QWidget* w = widget_of(control);
    return w ? w->height() : 0;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    QWidget* w = widget_of(window);
    if (!w || !rect) return 0;
    *rect = RECT{};
    // A minimised window reports an empty client area, as the layout expects.
    if (!w->isMinimized()) {
        rect->right = w->width();
        rect->bottom = w->height();
    }
    return 1;
}

}  // namespace platform
