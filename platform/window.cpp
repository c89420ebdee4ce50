// The window system over Qt Widgets: the main window and its controls, the message loop, and the
// hand-over of messages and work from any thread to the user-interface thread.
//
// Everything that touches a widget runs on the user-interface thread. Other threads only look up
// handles and post work; the control registry they read is guarded by one mutex. A posted work item
// carries a promise: the user-interface thread fulfils it, and an item that Qt discards undelivered
// (its receiver is gone, or the program is ending) breaks it, which wakes the sender with "not
// delivered" instead of leaving it blocked.
#include "platform/window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <future>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/automation.h"
#include "platform/decor.h"
#include "platform/gbk.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace platform {
namespace {

QString to_qt(const std::string& gbk) { return QString::fromUtf8(GbkToUtf8(gbk)); }
std::string from_qt(const QString& text) { return Utf8ToGbk(text.toUtf8().toStdString()); }

constexpr int kCoordinateLimit = 32627;
int clamp_position(int value) { return std::clamp(value, -kCoordinateLimit, kCoordinateLimit); }
int clamp_size(int value) { return std::clamp(value, 0, kCoordinateLimit); }

Qt::Alignment to_qt(Alignment alignment) {
    switch (alignment) {
        case Alignment::Centre: return Qt::AlignHCenter | Qt::AlignVCenter;
        case Alignment::Right: return Qt::AlignRight | Qt::AlignVCenter;
        case Alignment::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Drops a typed printable character other than 0 to 9 and the minus sign; control keys (Backspace,
// the arrows, Ctrl+V) pass, and text that arrives by pasting is not looked at.
class DigitsAndMinusFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        if (typed.isEmpty() || !typed.front().isPrint()) return false;
        const QChar character = typed.front();
        return !((character >= u'0' && character <= u'9') || character == u'-');
    }
};

// One unit of work for the user-interface thread. Returns whether it could be done there.
class WorkEvent : public QEvent {
public:
    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    explicit WorkEvent(std::function<bool()> work) : QEvent(type()), work_(std::move(work)) {}
    std::future<bool> result() { return promise_.get_future(); }
    void run() {
        const bool done = work_();
        promise_.set_value(done);
    }

private:
    std::function<bool()> work_;
    std::promise<bool> promise_;  // broken when the event is discarded undelivered
};

class Dispatcher : public QObject {
public:
    // Senders post while holding this lock, and the user-interface thread takes it before it looks
    // at an event: what a sender wrote into its event is visible by our own ordering, not only by
    // the event queue's internal one.
    std::mutex posting;

    bool event(QEvent* event) override {
        { std::lock_guard handed_over(posting); }
        if (event->type() != WorkEvent::type()) return QObject::event(event);
        static_cast<WorkEvent*>(event)->run();
        return true;
    }
};

struct Control {
    ControlKind kind = ControlKind::Label;
    std::string name;
    QPointer<QWidget> widget;
};

class MainWindowWidget;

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
    EventBindings events;
    bool ending = false;
    unsigned current_sender = 0;
    std::atomic<bool> shown{false};
};

WindowSystem& ws() {
    static WindowSystem instance;
    return instance;
}

HWND to_handle(std::uintptr_t id) { return reinterpret_cast<HWND>(id); }
std::uintptr_t to_id(HWND handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// The widget of a handle, on the user-interface thread; null when it is gone.
QWidget* widget_of(HWND handle) {
    std::lock_guard lock(ws().mutex);
    const auto it = ws().controls.find(to_id(handle));
    return it == ws().controls.end() ? nullptr : it->second.widget.data();
}

void forget_all_controls() {
    std::lock_guard lock(ws().mutex);
    ws().controls.clear();
    ws().by_name.clear();
    ws().order.clear();
    ws().main_id = 0;
}

class MainWindowWidget : public QWidget {
public:
    MainWindowWidget() { setAttribute(Qt::WA_DeleteOnClose); }
    ~MainWindowWidget() override { forget_all_controls(); }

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

// The font a control's look asks for; "微软雅黑" is substituted by the CJK face the program ships
// with (see InitialiseWindowSystem).
QFont font_for(const Look& look) {
    QFont font = QApplication::font();
    if (!look.font_face.empty()) font.setFamily(to_qt(look.font_face));
    if (look.font_pixels > 0) font.setPixelSize(look.font_pixels);
    return font;
}

QColor background_of(const Look& look) {
    return look.background ? ToColour(*look.background) : QApplication::palette().color(QPalette::Button);
}

// What a copy takes of a row: one cell, or (column -1) every cell, joined by tabs.
QString copied_text(const QStringList& cells, int column) {
    if (column < 0) return cells.join('\t');
    return column < cells.size() ? cells[column] : QString();
}

QStringList cells_of(const QTreeWidgetItem& item) {
    QStringList cells;
    for (int column = 0; column < item.columnCount(); ++column) cells << item.text(column);
    return cells;
}

void put_on_clipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
}

// Ctrl+C copies the selected row; the context menu offers the entries for the row under the
// mouse. Nothing happens where no row is selected.
void add_copying(QTreeWidget* list, const std::vector<CopyEntry>& entries) {
    auto* copy = new QShortcut(QKeySequence::Copy, list, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(copy, &QShortcut::activated, list, [list] {
        QTreeWidgetItem* item = list->currentItem();
        if (item && item->isSelected()) put_on_clipboard(copied_text(cells_of(*item), -1));
    });
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, list, [list, entries](const QPoint& at) {
        QTreeWidgetItem* item = list->itemAt(at);
        if (item) list->setCurrentItem(item);
        item = list->currentItem();
        if (!item || !item->isSelected()) return;
        const QStringList cells = cells_of(*item);  // what the user saw when the menu opened
        auto* menu = new QMenu(list);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const CopyEntry& entry : entries) {
            const int column = entry.column;
            QObject::connect(menu->addAction(to_qt(entry.text)), &QAction::triggered, list,
                             [cells, column] { put_on_clipboard(copied_text(cells, column)); });
        }
        menu->popup(list->viewport()->mapToGlobal(at));
    });
}

QWidget* make_widget(const ControlDescription& control) {
    const Look& look = control.look;
    switch (control.kind) {
        case ControlKind::Label:
        case ControlKind::TransparentLabel: {
            auto* label = new QLabel(to_qt(control.text));
            label->setTextFormat(Qt::PlainText);  // an ampersand is drawn like any other character
            label->setWordWrap(false);
            label->setAlignment(to_qt(look.alignment) | Qt::AlignVCenter);
            label->setFont(font_for(look));
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, ToColour(look.text_colour));
            if (control.kind == ControlKind::Label) {
                // A plain label fills its whole area with its background before the text.
                palette.setColor(QPalette::Window, background_of(look));
                label->setAutoFillBackground(true);
            } else {
                // A header label fills nothing: the header picture shows around and through it.
                label->setAttribute(Qt::WA_TranslucentBackground);
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
            }
            label->setPalette(palette);
            return label;
        }
        case ControlKind::EditBox: {
            auto* edit = new QLineEdit(to_qt(control.text));
            edit->setAlignment(to_qt(look.alignment) | Qt::AlignVCenter);
            if (control.edit.limit > 0) edit->setMaxLength(control.edit.limit);
            if (control.edit.typing == Typing::DigitsAndMinus) edit->installEventFilter(new DigitsAndMinusFilter(edit));
            edit->setFont(font_for(look));
            edit->setStyleSheet(QString("QLineEdit { color: %1; background: %2; border: 1px solid #000000; padding: 0; }")
                                    .arg(ToColour(look.text_colour).name(), background_of(look).name()));
            return edit;
        }
        case ControlKind::ListView: {
            auto* list = new QTreeWidget;
            list->setRootIsDecorated(false);
            list->setItemsExpandable(false);
            list->setUniformRowHeights(true);
            list->setSortingEnabled(false);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setSelectionBehavior(QAbstractItemView::SelectRows);
            list->setColumnCount(static_cast<int>(control.columns.size()));
            QStringList titles;
            for (const auto& column : control.columns) titles << to_qt(column.title);
            list->setHeaderLabels(titles);
            list->header()->setSectionsClickable(true);  // clicking a header does nothing
            list->header()->setSectionsMovable(false);
            list->header()->setStretchLastSection(false);
            for (int i = 0; i < static_cast<int>(control.columns.size()); ++i) {
                list->setColumnWidth(i, control.columns[static_cast<std::size_t>(i)].width);
                list->headerItem()->setTextAlignment(i, to_qt(control.columns[static_cast<std::size_t>(i)].alignment));
            }
            list->setFont(font_for(look));
            list->setStyleSheet(QString("QTreeWidget { color: %1; background: %2; border: 1px solid #000000; }")
                                    .arg(ToColour(look.text_colour).name(), background_of(look).name()));
            if (!control.copy_menu.empty()) add_copying(list, control.copy_menu);
            return list;
        }
        case ControlKind::PictureBox:
            return new PictureBox(look.pictures.empty() ? QImage() : DecodeJpeg(look.pictures.front()), look.drawing,
                                  background_of(look));
        case ControlKind::ImageButton: {
            std::vector<QImage> pictures;
            for (const std::string_view picture : look.pictures) pictures.push_back(DecodeJpeg(picture));
            auto* button = new ImageButton(to_qt(control.text), std::move(pictures));
            button->setFont(font_for(look));
            return button;
        }
    }
    return nullptr;
}

bool valid(const WindowDescription& description) {
    if (description.controls.empty() || description.width <= 0 || description.height <= 0) return false;
    std::unordered_map<std::string, int> seen;
    for (const auto& control : description.controls)
        if (control.name.empty() || control.width < 0 || control.height < 0 || !seen.emplace(control.name, 0).second)
            return false;
    for (const auto& control : description.controls)
        if (!control.parent.empty() && (control.parent == control.name || !seen.count(control.parent))) return false;
    return true;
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
    ws().dispatcher = new Dispatcher;
    SetUserInterfaceThread();
    std::lock_guard lock(ws().mutex);
    ws().accepting = true;
}

HWND LoadWindow(const WindowDescription& description, const EventBindings& events) {
    if (!valid(description)) return nullptr;
    ws().events = events;
    auto* main = new MainWindowWidget;
    ws().main_window = main;
    // A window closes for good: once it is destroyed, the message loop ends. Hiding or minimising
    // it ends nothing.
    main->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(main, &QObject::destroyed, [] { PostQuitMessage(0); });
    main->setObjectName(to_qt(description.name));
    main->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The classic frame: 3 pixels on each side and a 22-pixel caption around the client area.
    main->setFixedSize(description.width - 6, description.height - 28);
    QPalette palette = main->palette();
    palette.setColor(QPalette::Window, ToColour(description.background));
    main->setPalette(palette);
    main->setAutoFillBackground(true);
    // The big and the small icon alike: the window manager picks the size it shows.
    QIcon icon;
    for (const std::string_view image : description.icon_images) {
        QPixmap pixmap;
        if (pixmap.loadFromData(reinterpret_cast<const uchar*>(image.data()), static_cast<uint>(image.size()), "PNG"))
            icon.addPixmap(pixmap);
    }
    if (!icon.isNull()) {
        main->setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    }
    // Centred on the free area of the screen it opens on, which need not start at (0,0).
    if (QScreen* screen = main->screen()) {
        const QRect area = screen->availableGeometry();
        main->move(area.x() + (area.width() - description.width) / 2,
                   area.y() + (area.height() - description.height) / 2);
    } else {
        main->move(description.left, description.top);
    }

    std::unordered_map<std::string, QWidget*> widgets;
    std::vector<std::uintptr_t> ids;
    {
        std::lock_guard lock(ws().mutex);
        ws().main_id = ws().next_id++;
        ws().controls[ws().main_id] = Control{ControlKind::PictureBox, description.name, main};
        for (const auto& control : description.controls) {
            QWidget* widget = make_widget(control);
            widget->setObjectName(to_qt(control.name));
            widgets[control.name] = widget;
            const std::uintptr_t id = ws().next_id++;
            ws().controls[id] = Control{control.kind, control.name, widget};
            ws().by_name[control.name] = id;
            ws().order.push_back(control.name);
            ids.push_back(id);
        }
    }
    for (const auto& control : description.controls) {
        QWidget* widget = widgets[control.name];
        widget->setParent(control.parent.empty() ? main : widgets[control.parent]);
        widget->setGeometry(control.left, control.top, control.width, control.height);
        if (control.kind == ControlKind::ImageButton) {
            const auto handler = events.clicked.find(control.name);
            if (handler != events.clicked.end()) {
                auto action = handler->second;
                QObject::connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, [action] {
                    if (!ws().ending) action();
                });
            }
        }
    }
    // Earlier controls lie on top of later ones where they overlap.
    for (auto it = description.controls.rbegin(); it != description.controls.rend(); ++it)
        widgets[it->name]->raise();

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
    else if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(to_qt(text));
    else if (auto* button = qobject_cast<QPushButton*>(widget)) button->setText(to_qt(text));
    else if (widget && widget->isWindow()) widget->setWindowTitle(to_qt(text));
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

void ListViewDeleteAllItems(HWND list) {
    if (auto* tree = qobject_cast<QTreeWidget*>(widget_of(list))) tree->clear();
}

int ListViewInsertItem(HWND list, int position, const std::string& text) {
    auto* tree = qobject_cast<QTreeWidget*>(widget_of(list));
    if (!tree) return -1;
    const int count = tree->topLevelItemCount();
    const int row = (position < 0 || position > count) ? count : position;
    auto* item = new QTreeWidgetItem;
    for (int column = 0; column < tree->columnCount(); ++column)
        item->setTextAlignment(column, Qt::Alignment(tree->headerItem()->textAlignment(column)));
    item->setText(0, to_qt(text));
    tree->insertTopLevelItem(row, item);
    return row;
}

void ListViewSetItemText(HWND list, int row, int column, const std::string& text) {
    auto* tree = qobject_cast<QTreeWidget*>(widget_of(list));
    if (!tree || column < 0 || column >= tree->columnCount()) return;
    if (QTreeWidgetItem* item = tree->topLevelItem(row)) item->setText(column, to_qt(text));
}

std::string ListViewGetItemText(HWND list, int row, int column) {
    auto* tree = qobject_cast<QTreeWidget*>(widget_of(list));
    if (!tree || column < 0 || column >= tree->columnCount()) return {};
    QTreeWidgetItem* item = tree->topLevelItem(row);
    return item ? from_qt(item->text(column)) : std::string();
}

int ListViewRowCount(HWND list) {
    auto* tree = qobject_cast<QTreeWidget*>(widget_of(list));
    return tree ? tree->topLevelItemCount() : 0;
}

void ListViewSetItemDescription(HWND list, int row, int column, const std::string& text) {
    auto* tree = qobject_cast<QTreeWidget*>(widget_of(list));
    if (!tree || column < 0 || column >= tree->columnCount()) return;
    QTreeWidgetItem* item = tree->topLevelItem(row);
    if (!item) return;
    const QString shown = to_qt(text);
    item->setToolTip(column, shown);
    item->setData(column, Qt::AccessibleDescriptionRole, shown);
}

namespace {

// Posts `work` to the user-interface thread and waits. False when it was not done there.
bool post_and_wait(std::function<bool()> work) {
    auto* event = new WorkEvent(std::move(work));
    std::future<bool> result = event->result();
    {
        std::lock_guard lock(ws().mutex);
        if (!ws().accepting || !ws().dispatcher) {
            delete event;
            return false;
        }
        std::lock_guard handing_over(ws().dispatcher->posting);
        QCoreApplication::postEvent(ws().dispatcher, event);
    }
    try {
        return result.get();
    } catch (const std::future_error&) {
        return false;  // discarded undelivered
    }
}

LRESULT window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool& delivered) {
    std::string name;
    {
        std::lock_guard lock(ws().mutex);
        const auto it = ws().controls.find(to_id(window));
        delivered = it != ws().controls.end() && !ws().ending;
        if (!delivered) return 0;
        name = it->second.name;
    }
    if (message != kFeedbackMessage) return 0;
    const auto handler = ws().events.feedback.find(name);
    if (handler == ws().events.feedback.end()) return 0;
    const std::optional<std::int32_t> result =
        handler->second(static_cast<std::int32_t>(wparam), static_cast<std::int32_t>(lparam));
    return result.value_or(0);
}

}  // namespace

bool RunOnUserInterfaceThread(std::function<void()> work) {
    if (IsUserInterfaceThread()) {
        work();
        return true;
    }
    return post_and_wait([work = std::move(work)] {
        work();
        return true;
    });
}

std::optional<LRESULT> SendMessageChecked(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    bool delivered = false;
    if (IsUserInterfaceThread()) {
        const unsigned outer = std::exchange(ws().current_sender, 0u);
        result = window_procedure(window, message, wparam, lparam, delivered);
        ws().current_sender = outer;
    } else {
        const unsigned sender = GetCurrentThreadId();
        const bool done = post_and_wait([&] {
            const unsigned outer = std::exchange(ws().current_sender, sender);
            result = window_procedure(window, message, wparam, lparam, delivered);
            ws().current_sender = outer;
            return delivered;
        });
        if (!done) return std::nullopt;
    }
    if (!delivered) return std::nullopt;
    return result;
}

unsigned MessageSenderThreadId() { return ws().current_sender; }

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return SendMessageChecked(window, message, wparam, lparam).value_or(0);
}

namespace {

QMessageBox* make_box(const std::string& title, const std::string& body) {
    auto* box = new QMessageBox(QMessageBox::Critical, to_qt(title), to_qt(body), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    return box;
}

}  // namespace

int MessageBoxA(HWND, const char* text, const char* caption, UINT) {
    const std::string body = text ? text : "";
    const std::string title = caption ? caption : "";
    if (!ws().application) {
        std::fprintf(stderr, "%s\n%s\n", GbkToUtf8(title).c_str(), GbkToUtf8(body).c_str());
        return IDOK;
    }
    if (IsUserInterfaceThread()) {
        std::unique_ptr<QMessageBox> box(make_box(title, body));
        box->exec();
        return IDOK;
    }
    // A worker's box runs no loop of its own on the user-interface thread: boxes of several workers
    // then stand side by side, and the first one confirmed lets its worker go on at once (a box
    // nested in another box's loop could return only after that one). The box is Qt's to delete.
    auto confirmed = std::make_shared<std::promise<void>>();
    std::future<void> answer = confirmed->get_future();
    const bool shown = RunOnUserInterfaceThread([&] {
        QMessageBox* box = make_box(title, body);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        QObject::connect(box, &QDialog::finished, box, [confirmed] {
            try {
                confirmed->set_value();
            } catch (const std::future_error&) {  // answered already
            }
        });
        box->show();
    });
    confirmed.reset();  // the box's connection holds the promise now
    if (!shown) {
        std::fprintf(stderr, "%s\n%s\n", GbkToUtf8(title).c_str(), GbkToUtf8(body).c_str());
        return IDOK;
    }
    try {
        answer.get();
    } catch (const std::future_error&) {  // the box went without an answer
    }
    return IDOK;
}

// ---- Test automation -------------------------------------------------------------------------

namespace automation {
namespace {

template <typename Result>
std::optional<Result> on_ui(std::function<std::optional<Result>()> query) {
    std::optional<Result> result;
    RunOnUserInterfaceThread([&] { result = query(); });
    return result;
}

QWidget* named(const std::string& name) { return widget_of(FindControl(name)); }

}  // namespace

bool WaitForWindow(int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (ws().shown.load()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ws().shown.load();
}

std::optional<std::string> ControlText(const std::string& name) {
    return on_ui<std::string>([&]() -> std::optional<std::string> {
        if (!named(name)) return std::nullopt;
        return GetWindowTextA(FindControl(name));
    });
}

std::optional<Geometry> ControlGeometry(const std::string& name) {
    return on_ui<Geometry>([&]() -> std::optional<Geometry> {
        QWidget* w = named(name);
        if (!w) return std::nullopt;
        return Geometry{w->x(), w->y(), w->width(), w->height()};
    });
}

std::optional<std::string> ControlParent(const std::string& name) {
    return on_ui<std::string>([&]() -> std::optional<std::string> {
        QWidget* w = named(name);
        if (!w || !w->parentWidget()) return std::nullopt;
        if (w->parentWidget() == ws().main_window.data()) return std::string();
        return from_qt(w->parentWidget()->objectName());
    });
}

std::vector<std::string> ControlNames() {
    std::lock_guard lock(ws().mutex);
    return ws().order;
}

std::vector<ColumnInfo> Columns(const std::string& list) {
    return on_ui<std::vector<ColumnInfo>>([&]() -> std::optional<std::vector<ColumnInfo>> {
               auto* tree = qobject_cast<QTreeWidget*>(named(list));
               if (!tree) return std::nullopt;
               std::vector<ColumnInfo> columns;
               for (int i = 0; i < tree->columnCount(); ++i) {
                   const int alignment = tree->headerItem()->textAlignment(i);
                   const char code = (alignment & Qt::AlignHCenter) ? 'C' : (alignment & Qt::AlignRight) ? 'R' : 'L';
                   columns.push_back({from_qt(tree->headerItem()->text(i)), tree->columnWidth(i), code});
               }
               return columns;
           })
        .value_or(std::vector<ColumnInfo>{});
}

std::vector<std::vector<std::string>> Rows(const std::string& list) {
    using Table = std::vector<std::vector<std::string>>;
    return on_ui<Table>([&]() -> std::optional<Table> {
               auto* tree = qobject_cast<QTreeWidget*>(named(list));
               if (!tree) return std::nullopt;
               Table rows;
               for (int r = 0; r < tree->topLevelItemCount(); ++r) {
                   std::vector<std::string> cells;
                   for (int c = 0; c < tree->columnCount(); ++c) cells.push_back(from_qt(tree->topLevelItem(r)->text(c)));
                   rows.push_back(std::move(cells));
               }
               return rows;
           })
        .value_or(Table{});
}

FontUsed ControlFont(const std::string& name) {
    return on_ui<FontUsed>([&]() -> std::optional<FontUsed> {
               QWidget* widget = named(name);
               if (!widget) return std::nullopt;
               const QFontInfo used(widget->font());
               return FontUsed{used.family().toStdString(), used.pixelSize()};
           })
        .value_or(FontUsed{});
}

Picture GrabWindow() {
    return on_ui<Picture>([]() -> std::optional<Picture> {
               if (!ws().main_window) return std::nullopt;
               const QImage image = ws().main_window->grab().toImage().convertToFormat(QImage::Format_RGB32);
               Picture picture{image.width(), image.height(), {}};
               picture.pixels.reserve(static_cast<std::size_t>(image.width() * image.height()));
               for (int y = 0; y < image.height(); ++y)
                   for (int x = 0; x < image.width(); ++x) picture.pixels.push_back(image.pixel(x, y) & 0xffffff);
               return picture;
           })
        .value_or(Picture{});
}

namespace {

bool send_mouse(const std::string& name, QEvent::Type type, bool inside) {
    return on_ui<bool>([&]() -> std::optional<bool> {
               QWidget* widget = named(name);
               if (!widget) return false;
               if (type == QEvent::Enter) {
                   QEnterEvent enter(QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), widget->mapToGlobal(QPointF(2, 2)));
                   QCoreApplication::sendEvent(widget, &enter);
                   widget->setAttribute(Qt::WA_UnderMouse, true);
               } else if (type == QEvent::Leave) {
                   widget->setAttribute(Qt::WA_UnderMouse, false);
                   QEvent leave(QEvent::Leave);
                   QCoreApplication::sendEvent(widget, &leave);
               } else {
                   const QPointF where = inside ? QPointF(widget->width() / 2.0, widget->height() / 2.0)
                                                : QPointF(widget->width() + 40.0, widget->height() + 40.0);
                   const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
                   if (!inside) {
                       QMouseEvent away(QEvent::MouseMove, where, widget->mapToGlobal(where), Qt::NoButton, Qt::LeftButton,
                                        Qt::NoModifier);
                       QCoreApplication::sendEvent(widget, &away);
                   }
                   QMouseEvent event(type, where, widget->mapToGlobal(where), Qt::LeftButton, held, Qt::NoModifier);
                   QCoreApplication::sendEvent(widget, &event);
                   if (!inside) widget->setAttribute(Qt::WA_UnderMouse, false);
               }
               widget->repaint();
               return true;
           })
        .value_or(false);
}

}  // namespace

bool Hover(const std::string& name, bool entering) { return send_mouse(name, entering ? QEvent::Enter : QEvent::Leave, true); }
bool Press(const std::string& name) { return send_mouse(name, QEvent::MouseButtonPress, true); }
bool Release(const std::string& name, bool inside) { return send_mouse(name, QEvent::MouseButtonRelease, inside); }
bool Enable(const std::string& name, bool enabled) {
    return on_ui<bool>([&]() -> std::optional<bool> {
               QWidget* widget = named(name);
               if (!widget) return false;
               widget->setEnabled(enabled);
               widget->repaint();
               return true;
           })
        .value_or(false);
}

namespace {

bool on_main_window(const std::function<void(MainWindowWidget&)>& act) {
    return on_ui<bool>([&]() -> std::optional<bool> {
               if (!ws().main_window) return false;
               act(*ws().main_window);
               return true;
           })
        .value_or(false);
}

}  // namespace

bool ResizeClient(int width, int height) {
    return on_main_window([&](MainWindowWidget& main) { main.setFixedSize(width, height); });
}
bool Minimise() {
    return on_main_window([](MainWindowWidget& main) { main.setWindowState(main.windowState() | Qt::WindowMinimized); });
}
bool Restore() {
    return on_main_window([](MainWindowWidget& main) { main.setWindowState(main.windowState() & ~Qt::WindowMinimized); });
}
bool RaiseSizeChanged() {
    return on_main_window([](MainWindowWidget&) {
        if (ws().events.size_changed) ws().events.size_changed();
    });
}

std::vector<int> WindowIconSizes() {
    return on_ui<std::vector<int>>([]() -> std::optional<std::vector<int>> {
               if (!ws().main_window) return std::nullopt;
               std::vector<int> sizes;
               for (const QSize& size : ws().main_window->windowIcon().availableSizes())
                   if (size.width() == size.height()) sizes.push_back(size.width());
               std::sort(sizes.begin(), sizes.end());
               return sizes;
           })
        .value_or(std::vector<int>());
}

std::string WindowCaption() {
    return on_ui<std::string>([]() -> std::optional<std::string> {
               if (!ws().main_window) return std::nullopt;
               return from_qt(ws().main_window->windowTitle());
           })
        .value_or(std::string());
}

std::optional<Geometry> MainWindowFrame() {
    return on_ui<Geometry>([]() -> std::optional<Geometry> {
        if (!ws().main_window) return std::nullopt;
        const QRect frame = ws().main_window->frameGeometry();
        return Geometry{frame.x(), frame.y(), frame.width(), frame.height()};
    });
}

bool TypeText(const std::string& name, const std::string& gbk_text) {
    return on_ui<bool>([&]() -> std::optional<bool> {
               auto* edit = qobject_cast<QLineEdit*>(named(name));
               if (!edit) return false;
               edit->setFocus();
               for (const QChar character : to_qt(gbk_text)) {
                   QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
                   QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
                   QCoreApplication::sendEvent(edit, &press);
                   QCoreApplication::sendEvent(edit, &release);
               }
               return true;
           })
        .value_or(false);
}

bool PasteText(const std::string& name, const std::string& gbk_text) {
    return on_ui<bool>([&]() -> std::optional<bool> {
               auto* edit = qobject_cast<QLineEdit*>(named(name));
               if (!edit) return false;
               edit->selectAll();
               edit->insert(to_qt(gbk_text));
               return true;
           })
        .value_or(false);
}

bool Click(const std::string& name) {
    return on_ui<bool>([&]() -> std::optional<bool> {
               auto* button = qobject_cast<QPushButton*>(named(name));
               if (!button) return false;
               button->click();
               return true;
           })
        .value_or(false);
}

bool CloseMainWindow() {
    return on_ui<bool>([]() -> std::optional<bool> {
               if (!ws().main_window) return false;
               ws().main_window->close();
               return true;
           })
        .value_or(false);
}

std::optional<std::string> MessageBoxText() {
    return on_ui<std::string>([]() -> std::optional<std::string> {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return std::nullopt;
        return from_qt(box->text());
    });
}

std::vector<std::string> MessageBoxButtons() {
    return on_ui<std::vector<std::string>>([]() -> std::optional<std::vector<std::string>> {
               auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
               if (!box) return std::nullopt;
               std::vector<std::string> texts;
               for (QAbstractButton* button : box->buttons()) texts.push_back(from_qt(button->text()));
               return texts;
           })
        .value_or(std::vector<std::string>());
}

std::vector<std::string> EditBoxContextMenu(const std::string& name) {
    return on_ui<std::vector<std::string>>([&]() -> std::optional<std::vector<std::string>> {
               auto* edit = qobject_cast<QLineEdit*>(named(name));
               if (!edit) return std::nullopt;
               std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
               std::vector<std::string> texts;
               for (QAction* action : menu->actions())
                   if (!action->isSeparator()) texts.push_back(from_qt(action->text()));
               return texts;
           })
        .value_or(std::vector<std::string>());
}

bool ConfirmMessageBox() {
    return on_ui<bool>([]() -> std::optional<bool> {
               auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
               if (!box) return false;
               box->button(QMessageBox::Ok)->click();
               return true;
           })
        .value_or(false);
}

}  // namespace automation
}  // namespace platform
