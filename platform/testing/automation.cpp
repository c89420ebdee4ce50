// The test automation: what a test driver reads of the window and does to it, each call run on
// the user-interface thread. Linked only into the tests, never into the program. Over 300 lines
// because it is one list of small calls, one per thing a test reads or does, that all go the same
// way onto the window's thread.
#include "platform/testing/automation.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/hand_over.h"
#include "platform/main_window_widget.h"
#include "platform/qt_text.h"
#include "platform/window_state.h"
#include "platform/window.h"

namespace platform {
using namespace internal;

namespace automation {
namespace {

// Reads the window's state and sends it input by running a small query on the user-interface
// thread and handing its result back to the caller. Queries capture the caller's locals by
// reference, so they must finish before RunOnUserInterfaceThread returns. Inside a query, a
// control is found by name and cast to the widget type needed; a missing control and one of the
// wrong type take the same path, giving no value, an empty result or false. WaitForWindow and
// ControlNames do not go through here: one polls a flag, the other takes the window state's lock.
template <typename Result>
std::optional<Result> on_ui(std::function<std::optional<Result>()> query) {
    std::optional<Result> result;
    RunOnUserInterfaceThread([&] { result = query(); });
    return result;
}

// Called only from inside queries, since the widget it gives may be used on the user-interface
// thread alone. Callers test for null; qobject_cast passes a null on as null.
QWidget* named(const std::string& name) { return widget_of(FindControl(name)); }

}  // namespace

// Time is counted in sleeps of 10 ms, not read from a clock: a timeout of 25 sleeps three times.
// The last look after the loop catches a window shown during the final sleep, and makes a timeout
// of 0 a single check.
bool WaitForWindow(int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (ws().shown.load()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ws().shown.load();
}

// No value means that there is no such control, which a test can tell from a control whose text is
// empty.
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
        // The position is relative to the parent widget, not to the screen or, for a nested
        // control, to the main window.
        return Geometry{w->x(), w->y(), w->width(), w->height()};
    });
}

int TextWidth(const std::string& name) {
    return on_ui<int>([&]() -> std::optional<int> {
               auto* label = qobject_cast<QLabel*>(named(name));
               if (!label) return std::nullopt;
               // Measures the text in the label's font, whatever the label's own width, so a test
               // can compare the two to see whether the text fits.
               return QFontMetrics(label->font()).horizontalAdvance(label->text());
           })
        .value_or(0);
}

std::optional<std::string> ControlParent(const std::string& name) {
    return on_ui<std::string>([&]() -> std::optional<std::string> {
        QWidget* w = named(name);
        if (!w || !w->parentWidget()) return std::nullopt;
        // The empty string stands for the main window itself; no value means no such control or
        // one without a parent.
        if (w->parentWidget() == ws().main_window.data()) return std::string();
        return from_qt(w->parentWidget()->objectName());
    });
}

std::vector<std::string> ControlNames() {
    // The list is copied while the lock is held, so the caller's copy is unaffected by controls
    // added later.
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
                   // Only the horizontal bits are tested, so right and vertically centred together
                   // still give 'R'. A column with no alignment set falls through to 'L'.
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
               // The whole table is copied in one query, so the rows belong to one moment. Each
               // row gets as many cells as the list has columns, with an empty string where none
               // was set.
               for (int r = 0; r < tree->topLevelItemCount(); ++r) {
                   std::vector<std::string> cells;
                   for (int c = 0; c < tree->columnCount(); ++c)
                       cells.push_back(from_qt(tree->topLevelItem(r)->text(c)));
                   rows.push_back(std::move(cells));
               }
               return rows;
           })
        .value_or(Table{});
}

std::size_t RowsWithCell(const std::string& list, int column) {
    return on_ui<std::size_t>([&]() -> std::optional<std::size_t> {
               auto* tree = qobject_cast<QTreeWidget*>(named(list));
               if (!tree) return std::nullopt;
               std::size_t filled = 0;
               // Counts on the user-interface thread without copying the texts, which makes it
               // cheaper than Rows for a long list.
               for (int r = 0; r < tree->topLevelItemCount(); ++r)
                   filled += tree->topLevelItem(r)->text(column).isEmpty() ? 0 : 1;
               return filled;
           })
        .value_or(0);
}

FontUsed ControlFont(const std::string& name) {
    return on_ui<FontUsed>([&]() -> std::optional<FontUsed> {
               QWidget* widget = named(name);
               if (!widget) return std::nullopt;
               // QFontInfo tells which font the system really matched, while the widget's QFont
               // only tells what was asked for.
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
               // Pixels go in row by row from the top, so the one at (x, y) is at y * width + x:
               // in a picture 100 wide, (5, 2) is at 205. The mask drops the alpha byte and leaves
               // 0xRRGGBB.
               picture.pixels.reserve(static_cast<std::size_t>(image.width() * image.height()));
               for (int y = 0; y < image.height(); ++y)
                   for (int x = 0; x < image.width(); ++x) picture.pixels.push_back(image.pixel(x, y) & 0xffffff);
               return picture;
           })
        .value_or(Picture{});
}

namespace {

bool send_mouse(const std::string& name, QEvent::Type type, bool inside) {
    // Events are sent straight to the widget, so the real pointer does not move and need not be
    // over the window. `inside` matters for presses and releases only.
    return on_ui<bool>([&]() -> std::optional<bool> {
               QWidget* widget = named(name);
               if (!widget) return false;
               if (type == QEvent::Enter) {
                   QEnterEvent enter(QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)),
                                     widget->mapToGlobal(QPointF(2, 2)));
                   QCoreApplication::sendEvent(widget, &enter);
                   // Widgets and styles read this attribute to tell whether the pointer is over
                   // them, so it is kept in step with the events sent.
                   widget->setAttribute(Qt::WA_UnderMouse, true);
               } else if (type == QEvent::Leave) {
                   widget->setAttribute(Qt::WA_UnderMouse, false);
                   QEvent leave(QEvent::Leave);
                   QCoreApplication::sendEvent(widget, &leave);
               } else {
                   // Positions are in the widget's own coordinates. For a button of 80 by 24,
                   // inside is (40, 12) and outside is (120, 64), beyond its lower right corner.
                   const QPointF where = inside ? QPointF(widget->width() / 2.0, widget->height() / 2.0)
                                                : QPointF(widget->width() + 40.0, widget->height() + 40.0);
                   // Qt reports the buttons held after the event: the left one is among them on a
                   // press and no longer on a release.
                   const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
                   // A move with the left button held comes first, as when a user drags off the
                   // control. A push button then lifts, so the release that follows does not count
                   // as a click.
                   if (!inside) {
                       QMouseEvent away(QEvent::MouseMove, where, widget->mapToGlobal(where), Qt::NoButton,
                                        Qt::LeftButton, Qt::NoModifier);
                       QCoreApplication::sendEvent(widget, &away);
                   }
                   QMouseEvent event(type, where, widget->mapToGlobal(where), Qt::LeftButton, held, Qt::NoModifier);
                   QCoreApplication::sendEvent(widget, &event);
                   if (!inside) widget->setAttribute(Qt::WA_UnderMouse, false);
               }
               // Repaints at once instead of queueing an update, so the new look is drawn before
               // the call returns.
               widget->repaint();
               return true;
           })
        .value_or(false);
}

}  // namespace

bool Hover(const std::string& name, bool entering) {
    return send_mouse(name, entering ? QEvent::Enter : QEvent::Leave, true);
}
bool Press(const std::string& name) { return send_mouse(name, QEvent::MouseButtonPress, true); }
bool Release(const std::string& name, bool inside) { return send_mouse(name, QEvent::MouseButtonRelease, inside); }
// True says that the control was found, even when it was already in the wanted state.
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

// Tests for the window on its own thread, immediately before use. Without a window `act` is not
// run and the result is false; the reference it gets is for the length of the call.
bool on_main_window(const std::function<void(MainWindowWidget&)>& act) {
    return on_ui<bool>([&]() -> std::optional<bool> {
               if (!ws().main_window) return false;
               act(*ws().main_window);
               return true;
           })
        .value_or(false);
}

}  // namespace

// A fixed size sets the minimum and maximum along with the size, so the window stays at it until
// another call. The frame is not included.
bool ResizeClient(int width, int height) {
    return on_main_window([&](MainWindowWidget& main) { main.setFixedSize(width, height); });
}
// Adds the minimised bit to the state and Restore removes just that bit, so a window that was
// maximised comes back maximised.
bool Minimise() {
    return on_main_window(
        [](MainWindowWidget& main) { main.setWindowState(main.windowState() | Qt::WindowMinimized); });
}
bool Restore() {
    return on_main_window(
        [](MainWindowWidget& main) { main.setWindowState(main.windowState() & ~Qt::WindowMinimized); });
}
// Calls the program's handler directly, without any change of size. The result is true even when
// no handler is set, as it only tells that the window exists.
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
               // A window with an empty title and no window at all both give the empty string.
               return from_qt(ws().main_window->windowTitle());
           })
        .value_or(std::string());
}

std::optional<Geometry> MainWindowFrame() {
    return on_ui<Geometry>([]() -> std::optional<Geometry> {
        if (!ws().main_window) return std::nullopt;
        // Unlike ControlGeometry, this is in screen coordinates and includes the title bar and
        // borders that the window system adds.
        const QRect frame = ws().main_window->frameGeometry();
        return Geometry{frame.x(), frame.y(), frame.width(), frame.height()};
    });
}

bool TypeText(const std::string& name, const std::string& gbk_text) {
    return on_ui<bool>([&]() -> std::optional<bool> {
               auto* edit = qobject_cast<QLineEdit*>(named(name));
               if (!edit) return false;
               edit->setFocus();
               // The key code is 0 because the line edit inserts the event's text, not its code.
               // Each character passes the edit's validator and length limit separately, as with
               // real typing, so some may be refused while the result is still true.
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
               // The selection makes the insertion replace the whole content in one edit. The
               // clipboard is neither read nor changed.
               edit->selectAll();
               edit->insert(to_qt(gbk_text));
               return true;
           })
        .value_or(false);
}

std::optional<std::string> AnswerInputBox(const std::string& utf8_text, bool accept) {
    return on_ui<std::string>([&]() -> std::optional<std::string> {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* edit = dialog ? dialog->findChild<QLineEdit*>() : nullptr;
        if (!edit) return std::nullopt;
        edit->selectAll();
        edit->insert(QString::fromUtf8(utf8_text));
        const std::string held = edit->text().toUtf8().toStdString();
        if (accept) dialog->accept();
        else dialog->reject();
        return held;
    });
}

bool Click(const std::string& name) {
    return on_ui<bool>([&]() -> std::optional<bool> {
               auto* button = qobject_cast<QPushButton*>(named(name));
               if (!button) return false;
               // Qt ignores the click on a disabled button, so true means that the button was
               // found, not that its handler ran.
               button->click();
               return true;
           })
        .value_or(false);
}

std::string FocusedControl() {
    return on_ui<std::string>([]() -> std::optional<std::string> {
               QWidget* focused = QApplication::focusWidget();
               std::lock_guard lock(ws().mutex);
               for (const auto& [id, control] : ws().controls)
                   if (focused && control.widget == focused) return control.name;
               return std::string();
           })
        .value_or(std::string());
}

bool PressKey(const std::string& name, const std::string& key, int repeats) {
    return on_ui<bool>([&]() -> std::optional<bool> {
               QWidget* widget = named(name);
               const QKeySequence sequence(QString::fromStdString(key));
               // The name must be one that QKeySequence reads, such as "Space" or "Ctrl+A"; only
               // the first combination of a sequence is used.
               if (!widget || sequence.isEmpty()) return false;
               widget->setFocus();
               const QKeyCombination combination = sequence[0];
               const QString text = combination.key() == Qt::Key_Space ? QStringLiteral(" ") : QString();
               // Sends one press more than `repeats`, all but the first marked as auto-repeat, and
               // then a single release, like a key held down. With 2 repeats the marks are false,
               // true, true.
               for (int press = 0; press <= repeats; ++press) {
                   QKeyEvent down(QEvent::KeyPress, combination.key(), combination.keyboardModifiers(), text,
                                  press > 0);
                   QCoreApplication::sendEvent(widget, &down);
               }
               QKeyEvent up(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers(), text);
               QCoreApplication::sendEvent(widget, &up);
               return true;
           })
        .value_or(false);
}

bool CloseMainWindow() {
    return on_ui<bool>([]() -> std::optional<bool> {
               if (!ws().main_window) return false;
               // The window's close handling runs and may refuse, so true tells only that there
               // was a window to ask.
               ws().main_window->close();
               return true;
           })
        .value_or(false);
}

std::optional<std::string> MessageBoxText() {
    return on_ui<std::string>([]() -> std::optional<std::string> {
        // Finds the box only while it is the active modal widget; a different dialog on top gives
        // no value.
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
               // Texts come as they were set, including any "&" that marks a shortcut letter.
               for (QAbstractButton* button : box->buttons()) texts.push_back(from_qt(button->text()));
               return texts;
           })
        .value_or(std::vector<std::string>());
}

std::vector<std::string> EditBoxContextMenu(const std::string& name) {
    return on_ui<std::vector<std::string>>([&]() -> std::optional<std::vector<std::string>> {
               auto* edit = qobject_cast<QLineEdit*>(named(name));
               if (!edit) return std::nullopt;
               // Qt hands this menu to the caller, so the pointer deletes it. It is never shown;
               // only its entries are read.
               std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
               std::vector<std::string> texts;
               for (QAction* action : menu->actions())
                   if (!action->isSeparator()) texts.push_back(from_qt(action->text()));
               return texts;
           })
        .value_or(std::vector<std::string>());
}

std::vector<MenuEntry> ListContextMenu(const std::string& name, int row) {
    return on_ui<std::vector<MenuEntry>>([&]() -> std::optional<std::vector<MenuEntry>> {
               auto* list = qobject_cast<QTreeWidget*>(named(name));
               if (!list) return std::nullopt;
               // The point is in the viewport's coordinates, near the lower left corner, which is
               // empty ground only while the rows do not reach it. A row number past the end keeps
               // this point and the current selection.
               QPoint at(5, list->viewport()->height() - 5);
               if (row < 0) {
                   list->clearSelection();
                   list->setCurrentItem(nullptr, 0, QItemSelectionModel::Clear);
               } else if (QTreeWidgetItem* item = list->topLevelItem(row)) {
                   // The middle of the row, so that a handler looking up the item at this point
                   // finds it. The row is not selected here.
                   at = list->visualItemRect(item).center();
               }
               // Runs the list's own handler. Its menu must still be open when this returns for
               // the entries to be read, and must be a child of the list for the search below to
               // find it.
               emit list->customContextMenuRequested(at);
               std::vector<MenuEntry> entries;
               for (QMenu* menu : list->findChildren<QMenu*>()) {
                   // Menus left from earlier requests may still be children of the list, so only
                   // the open one counts.
                   if (!menu->isVisible()) continue;
                   for (QAction* action : menu->actions())
                       if (!action->isSeparator()) entries.push_back({from_qt(action->text()), action->isEnabled()});
                   // Closed after its entries are read, so that it does not stay open and take the
                   // input meant for later calls.
                   menu->close();
               }
               return entries;
           })
        .value_or(std::vector<MenuEntry>());
}

std::vector<SpokenCell> SpokenRow(const std::string& name, int row) {
    return on_ui<std::vector<SpokenCell>>([&]() -> std::optional<std::vector<SpokenCell>> {
               auto* list = qobject_cast<QTreeWidget*>(named(name));
               if (!list) return std::nullopt;
               list->doItemsLayout();  // a row inserted a moment ago is laid out when the list next paints
               QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(list);
               QAccessibleTableInterface* table = tree ? tree->tableInterface() : nullptr;
               if (!table || row < 0 || row >= table->rowCount()) return std::nullopt;
               std::vector<SpokenCell> cells;
               for (int column = 0; column < table->columnCount(); ++column) {
                   QAccessibleInterface* cell = table->cellAt(row, column);
                   if (!cell) return std::nullopt;
                   cells.push_back(
                       {from_qt(cell->text(QAccessible::Name)), from_qt(cell->text(QAccessible::Description))});
               }
               return cells;
           })
        .value_or(std::vector<SpokenCell>());
}

bool ConfirmMessageBox() {
    return on_ui<bool>([]() -> std::optional<bool> {
               auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
               if (!box) return false;
               // Clicking the button, rather than closing the box, gives the code waiting on it OK
               // as the answer.
               box->button(QMessageBox::Ok)->click();
               return true;
           })
        .value_or(false);
}

}  // namespace automation
}  // namespace platform
