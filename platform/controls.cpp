// The controls as Qt widgets: their looks (colours, fonts, pictures), the edit boxes' typing rules,
// and the list's context menu (copying, Ctrl+C, and the program's commands with their shortcuts).
#include "platform/controls.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

#include <algorithm>

#include "platform/decor.h"
#include "platform/qt_text.h"
#include "platform/window_state.h"

namespace platform::internal {
namespace {

constexpr const char* kFitsTextProperty = "ostrevalenFitsText";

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

// The row's cells as a copy gives them: a secondary cell (a name of lesser standing than the
// column's own) copies as empty in its place, and its text follows the last cell, so that a pasted
// row never passes it off as the column's. A fact found of the host (what it serves) follows them.
// A cell the user gave a note copies its own text, and the note comes last of all.
QStringList cells_of(const QTreeWidgetItem& item) {
    QStringList cells, secondary, facts, notes;
    for (int column = 0; column < item.columnCount(); ++column) {
        if (item.data(column, kFactRole).toBool())
            facts << item.data(column, item.data(column, kNoteRole).isValid() ? kOwnDescriptionRole
                                                                              : int(Qt::AccessibleDescriptionRole))
                         .toString();
        const QVariant note = item.data(column, kNoteRole);
        const QString own = note.isValid() ? item.data(column, kOwnTextRole).toString() : item.text(column);
        if (note.isValid()) notes << note.toString();
        if (item.data(column, kSecondaryTextRole).toBool()) {
            cells << QString();
            secondary << own;
        } else {
            cells << own;
        }
    }
    return cells + secondary + facts + notes;
}

void put_on_clipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
}

QTreeWidgetItem* selected_item(QTreeWidget* list) {
    QTreeWidgetItem* item = list->currentItem();
    return item && item->isSelected() ? item : nullptr;
}

// What a command acts on, kept as its action's data.
enum class ActsOn { Row, WholeList, Always };

// Whether a command has something to act on now: a selected row, or (whole list) any row.
bool can_act(QTreeWidget* list, ActsOn acts_on) {
    if (acts_on == ActsOn::Always) return true;
    return acts_on == ActsOn::WholeList ? list->topLevelItemCount() > 0 : selected_item(list) != nullptr;
}

// A command entry as an action of the list, its shortcut live anywhere in the window. Whether it
// can act is asked when the menu opens and again when it is triggered (a shortcut pressed on an
// empty list does nothing), not kept up to date through the list's model: the model signals
// while the list is being destroyed, when it is no list any more.
QAction* command_action(QTreeWidget* list, const CommandEntry& entry, std::function<void(int)> handler,
                        std::function<bool(int)> can_act_on, const std::function<void(std::function<void()>)>& run) {
    auto* action = new QAction(to_qt(entry.text), list);
    // A switch is the program's own, as an entry that acts always is: never disabled.
    const ActsOn acts_on = entry.always || entry.is_switch ? ActsOn::Always
                           : entry.whole_list              ? ActsOn::WholeList
                                                           : ActsOn::Row;
    action->setData(static_cast<int>(acts_on));
    action->setCheckable(entry.is_switch);
    if (!entry.shortcut.empty()) {
        action->setShortcut(QKeySequence(QString::fromStdString(entry.shortcut)));
        action->setShortcutContext(Qt::WindowShortcut);
        list->addAction(action);
    }
    const bool is_switch = entry.is_switch;
    QObject::connect(action, &QAction::triggered, list, [list, acts_on, is_switch, handler, can_act_on, run] {
        if (is_switch) {
            if (handler) run([handler] { handler(-1); });
            return;
        }
        if (!handler || !can_act(list, acts_on)) return;
        QTreeWidgetItem* item = selected_item(list);
        const int row = item && acts_on != ActsOn::Always ? list->indexOfTopLevelItem(item) : -1;
        if (can_act_on && !can_act_on(row)) return;
        run([handler, row] { handler(row); });
    });
    return action;
}

// Whether the menu's entry for `command` can be picked now.
bool entry_enabled(QTreeWidget* list, QAction* command, const std::function<bool(int)>& can_act_on) {
    if (command->isCheckable()) return true;
    const auto acts_on = static_cast<ActsOn>(command->data().toInt());
    if (!can_act(list, acts_on)) return false;
    if (acts_on == ActsOn::Always) return true;
    QTreeWidgetItem* item = selected_item(list);
    return !can_act_on || can_act_on(item ? list->indexOfTopLevelItem(item) : -1);
}

// A command of the menu: its action, and what the program says of it when the menu opens.
struct Command {
    QAction* action;
    std::function<bool(int)> can_act_on;
    std::function<bool()> checked;
};

// The list's context menu over `item` (none: no row selected), at `at` in the list's viewport: the
// copy entries, then the commands. Opened from the keyboard, its first entry that can be picked is
// current at once, so that a screen reader says it and Return picks it; from the mouse, none is.
void open_list_menu(QTreeWidget* list, QTreeWidgetItem* item, const QPoint& at, const std::vector<CopyEntry>& entries,
                    const std::vector<Command>& commands, bool by_keyboard) {
    const QStringList cells = item ? cells_of(*item) : QStringList();  // what the user saw when the menu opened
    auto* menu = new QMenu(list);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CopyEntry& entry : entries) {
        const int column = entry.column;
        QAction* action = menu->addAction(to_qt(entry.text));
        action->setEnabled(item != nullptr);
        QObject::connect(action, &QAction::triggered, list,
                         [cells, column] { put_on_clipboard(copied_text(cells, column)); });
    }
    if (!entries.empty() && !commands.empty()) menu->addSeparator();
    // Entries of this menu alone that stand for the commands: the commands' own actions stay
    // enabled, so that their shortcuts keep working whatever the menu showed.
    for (const Command& command : commands) {
        QAction* entry = menu->addAction(command.action->text());
        entry->setShortcut(command.action->shortcut());
        entry->setEnabled(entry_enabled(list, command.action, command.can_act_on));
        if (command.action->isCheckable()) {
            entry->setCheckable(true);
            entry->setChecked(command.checked && command.checked());
        }
        QObject::connect(entry, &QAction::triggered, command.action, &QAction::trigger);
    }
    menu->popup(list->viewport()->mapToGlobal(at));
    if (!by_keyboard) return;
    const QList<QAction*> actions = menu->actions();
    const auto first = std::find_if(actions.begin(), actions.end(),
                                    [](QAction* action) { return action->isEnabled() && !action->isSeparator(); });
    if (first != actions.end()) menu->setActiveAction(*first);
}

// The menu key and Shift+F10 open the menu for the current row, below it; Qt's own keyboard menu
// event names the row's place in the list's coordinates, not its viewport's, and would take the
// row under that point for the one it acts on.
class KeyboardMenu : public QObject {
public:
    KeyboardMenu(QTreeWidget* list, std::function<void()> open) : QObject(list), open_(std::move(open)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            open_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> open_;
};

}  // namespace

// Ctrl+C copies the selected row; the context menu offers the copy entries for the row under the
// mouse, or from the keyboard for the current row, then the commands. The menu opens wherever the
// list is clicked; an entry with nothing to act on is disabled.
void add_list_menu(QWidget* widget, const ControlDescription& control, const EventBindings& events,
                   const std::function<void(std::function<void()>)>& run) {
    auto* list = qobject_cast<QTreeWidget*>(widget);
    if (!list || (control.copy_menu.empty() && control.command_menu.empty())) return;
    auto* copy = new QShortcut(QKeySequence::Copy, list, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(copy, &QShortcut::activated, list, [list] {
        if (QTreeWidgetItem* item = selected_item(list)) put_on_clipboard(copied_text(cells_of(*item), -1));
    });
    std::vector<Command> commands;
    for (const CommandEntry& entry : control.command_menu) {
        const auto handler = events.commands.find(entry.name);
        const auto can_act_on = events.can_act_on.find(entry.name);
        const auto checked = events.checked.find(entry.name);
        Command command{nullptr, can_act_on == events.can_act_on.end() ? nullptr : can_act_on->second,
                        checked == events.checked.end() ? nullptr : checked->second};
        command.action = command_action(list, entry, handler == events.commands.end() ? nullptr : handler->second,
                                        command.can_act_on, run);
        commands.push_back(std::move(command));
    }
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    const std::vector<CopyEntry> entries = control.copy_menu;
    QObject::connect(list, &QWidget::customContextMenuRequested, list, [list, entries, commands](const QPoint& at) {
        if (QTreeWidgetItem* item = list->itemAt(at)) list->setCurrentItem(item);
        open_list_menu(list, selected_item(list), at, entries, commands, false);
    });
    const auto from_keyboard = [list, entries, commands] {
        QTreeWidgetItem* item = selected_item(list);
        const QRect row = item ? list->visualItemRect(item) : QRect();
        const QPoint at =
            row.isValid() ? QPoint(row.left() + row.height(), row.bottom()) : list->viewport()->rect().center();
        open_list_menu(list, item, at, entries, commands, true);
    };
    list->installEventFilter(new KeyboardMenu(list, from_keyboard));
    auto* shift_f10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), list, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(shift_f10, &QShortcut::activated, list, from_keyboard);
}

void fit_label(QWidget* widget) {
    auto* label = qobject_cast<QLabel*>(widget);
    if (!label || !label->property(kFitsTextProperty).toBool()) return;
    label->resize(label->sizeHint().width(), label->height());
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
            if (control.kind == ControlKind::TransparentLabel && control.width_fits_text)
                label->setProperty(kFitsTextProperty, true);
            return label;
        }
        case ControlKind::EditBox: {
            auto* edit = new QLineEdit(to_qt(control.text));
            edit->setAlignment(to_qt(look.alignment) | Qt::AlignVCenter);
            if (control.edit.limit > 0) edit->setMaxLength(control.edit.limit);
            if (control.edit.typing == Typing::DigitsAndMinus) edit->installEventFilter(new DigitsAndMinusFilter(edit));
            edit->setFont(font_for(look));
            edit->setStyleSheet(
                QString("QLineEdit { color: %1; background: %2; border: 1px solid #000000; padding: 0; }")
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
            // The headers press like buttons; with sorting off, a click on one changes nothing.
            list->header()->setSectionsClickable(true);
            list->header()->setSectionsMovable(false);
            list->header()->setStretchLastSection(false);
            for (int i = 0; i < static_cast<int>(control.columns.size()); ++i) {
                const ColumnDescription& column = control.columns[static_cast<std::size_t>(i)];
                list->setColumnWidth(i, column.width);
                list->headerItem()->setTextAlignment(i, to_qt(column.alignment));
                list->headerItem()->setData(i, kSpokenRole, static_cast<int>(column.spoken));
                list->headerItem()->setData(i, kSpokenEmptyRole, to_qt(column.spoken_empty));
            }
            list->setFont(font_for(look));
            list->setStyleSheet(QString("QTreeWidget { color: %1; background: %2; border: 1px solid #000000; }")
                                    .arg(ToColour(look.text_colour).name(), background_of(look).name()));
            if (look.secondary_text_colour)
                list->setProperty(kSecondaryColourProperty, ToColour(*look.secondary_text_colour));
            if (look.marked_text_colour) list->setProperty(kMarkedColourProperty, ToColour(*look.marked_text_colour));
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

}  // namespace platform::internal
