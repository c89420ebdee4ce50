// The window as a screen reader meets it, on top of Qt's own accessible interfaces.
//
// Qt exposes a plain widget as a filler and a label as a label, whose name changes a screen reader
// ignores unless the label has the focus. So the main window is given an interface of its own (a
// frame, named by its caption), and so is a status line: a status bar, which a reader finds when
// asked for one, with an announcement inside it. A reader speaks an announcement (an AT-SPI
// notification) the moment it shows; the status line shows it again with its new text whenever the
// text changes, at most once every two seconds so that a fast progress does not drown the reader,
// and always with the text the line has last.
//
// The rest is Qt's own interfaces told more: a label names its box as the box's buddy; a list that
// gets the focus tells its row count and speaks its current row; a row's first cell describes what
// the row's other cells' descriptions say (the maker, where a name came from, what the host
// serves), since a reader speaks the focused cell's description alone.
#include "platform/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include "platform/controls.h"
#include "platform/main_window_widget.h"
#include "platform/qt_text.h"

namespace platform::internal {
namespace {

constexpr const char* kStatusLineProperty = "ostrevalenStatusLine";
constexpr int kAnnouncementGapMs = 2000;

// What a status line says when its text changes: a child of its status bar that shows each time.
// It has no widget of its own; its status bar owns it.
class Announcement : public QAccessibleInterface {
public:
    explicit Announcement(QLabel* line) : line_(line) {}

    bool isValid() const override { return !line_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return line_ ? line_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return line_ ? QAccessible::queryAccessibleInterface(line_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override { return kind == QAccessible::Name ? said_ : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    // No place of its own on the screen: a reader reading the status bar reads its text once.
    QRect rect() const override { return QRect(); }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !line_ || !line_->isVisible();
        return state;
    }

    void say(const QString& text) { said_ = text; }
    const QString& said() const { return said_; }

private:
    QPointer<QLabel> line_;
    QString said_;
};

// A status line: a status bar named by its text, holding its announcement.
class StatusLine : public QAccessibleWidget {
public:
    explicit StatusLine(QLabel* line) : QAccessibleWidget(line, QAccessible::StatusBar) {
        auto* announcement = new Announcement(line);
        announcement_id_ = QAccessible::registerAccessibleInterface(announcement);
    }
    ~StatusLine() override { QAccessible::deleteAccessibleInterface(announcement_id_); }

    // Its name is its text, whatever the label's accessible name (see prepare_for_screen_readers).
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override { return index == 0 ? announcement() : nullptr; }
    int indexOfChild(const QAccessibleInterface* child) const override { return child == announcement() ? 0 : -1; }

    // Tells of the line's new name and shows the announcement with it, unless it says that already.
    void announce() {
        Announcement* said = announcement();
        const QString text = static_cast<QLabel*>(widget())->text();
        if (!said || text == said->said()) return;
        said->say(text);
        QAccessibleEvent renamed(widget(), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
        QAccessibleEvent shown(said, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }

private:
    Announcement* announcement() const {
        return static_cast<Announcement*>(QAccessible::accessibleInterface(announcement_id_));
    }
    QAccessible::Id announcement_id_ = 0;
};

// Announces a status line's changes, spaced out: a change that comes less than the gap after the
// last announcement waits until the gap is over and is announced with the line's text by then.
class Announcer : public QObject {
public:
    explicit Announcer(QLabel* line) : QObject(line), line_(line) {
        wait_.setSingleShot(true);
        QObject::connect(&wait_, &QTimer::timeout, this, [this] { announce(); });
    }

    void changed() {
        if (!QAccessible::isActive() || wait_.isActive()) return;
        const qint64 since = last_.isValid() ? last_.elapsed() : kAnnouncementGapMs;
        if (since >= kAnnouncementGapMs) announce();
        else wait_.start(static_cast<int>(kAnnouncementGapMs - since));
    }

private:
    void announce() {
        if (auto* line = dynamic_cast<StatusLine*>(QAccessible::queryAccessibleInterface(line_))) line->announce();
        last_.start();
    }

    QLabel* line_;
    QTimer wait_;
    QElapsedTimer last_;
};

QAccessibleInterface* interface_for(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("QWidget")) {
        if (auto* main = dynamic_cast<MainWindowWidget*>(object))
            return new QAccessibleWidget(main, QAccessible::Window);
    } else if (class_name == QLatin1String("QLabel") && object->property(kStatusLineProperty).toBool()) {
        return new StatusLine(static_cast<QLabel*>(object));
    }
    return nullptr;
}

// A list's cell as a screen reader knows it; null when there is none. A row the list has not laid
// out yet (inserted a moment ago: the view lays its rows out when it next paints) is none to the
// list's interface, which complains on the program's output when asked for it; nor has a reader
// met it, so there is nothing to tell it of.
QAccessibleInterface* cell_of(QTreeWidget* list, int row, int column) {
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(list);
    QAccessibleTableInterface* table = tree ? tree->tableInterface() : nullptr;
    if (!table || row < 0 || row >= table->rowCount() || column < 0 || column >= table->columnCount()) return nullptr;
    return table->cellAt(row, column);
}

// Once the list has the focus (and Qt has made a row current, or not): its current cell, or with
// none its first, is what the reader speaks next, after the list itself. Qt makes the first row
// current without a word, so the first Down went on to the second row before the first was heard.
void speak_current_row(QTreeWidget* list) {
    if (!list->hasFocus() || list->topLevelItemCount() == 0 || !QAccessible::isActive()) return;
    QModelIndex current = list->currentIndex();
    if (!current.isValid()) {
        // Qt tells the reader of a new current cell itself.
        list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::NoUpdate);
        return;
    }
    QAccessibleInterface* cell = cell_of(list, list->indexOfTopLevelItem(list->currentItem()), current.column());
    if (!cell) return;
    QAccessibleEvent event(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

// A list that gets the focus: its row count as its description, which a reader speaks after its
// name (kept up to date only then: a description changed with every row would flood the reader
// during a sweep), then its current row.
class SpeaksCurrentRow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            auto* list = static_cast<QTreeWidget*>(watched);
            if (QAccessible::isActive())
                list->setAccessibleDescription(QStringLiteral("%1 \u884C").arg(list->topLevelItemCount()));
            // After Qt's own focus handling, which tells the reader of the list itself last.
            QTimer::singleShot(0, list, [list] { speak_current_row(list); });
        }
        return QObject::eventFilter(watched, event);
    }
};

// A row of a list as a screen reader hears it, which reads a row's cells by their accessible texts
// and then the description of the cell that has the focus, which is the row's first:
// - a cell whose text says nothing without its column (a figure, an empty name) is heard after the
//   column's title, as the window description says;
// - the first cell's description is what matters first: the row's mark (a device never seen before),
//   then what the other cells say beyond their texts, each after its column's title (the maker,
//   where a name came from), then the facts found of the host, which name themselves (what it
//   serves), and the first cell's own description last (when it was first seen).
// A reader keeps what it has read of a cell until it is told of a change, so it is told whenever
// another cell's description or a mark changes (a maker comes in after its row).
class ListRow : public QTreeWidgetItem {
public:
    void setData(int column, int role, const QVariant& value) override {
        const bool told = ((role == Qt::AccessibleDescriptionRole && column != 0) || role == kMarkRole) &&
                          data(column, role) != value;
        QTreeWidgetItem::setData(column, role, value);
        QTreeWidget* list = treeWidget();
        if (!told || !list || !QAccessible::isActive()) return;
        if (QAccessibleInterface* first = cell_of(list, list->indexOfTopLevelItem(this), 0)) {
            QAccessibleEvent event(first, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }

    QVariant data(int column, int role) const override {
        const QVariant own = QTreeWidgetItem::data(column, role);
        if (!treeWidget()) return own;
        switch (role) {
            case Qt::AccessibleTextRole: return spoken_text(column, own);
            case Qt::AccessibleDescriptionRole:
                return column == 0 ? spoken_row(own) : marked(column, own, QStringLiteral("\uFF1B"));
            case Qt::ToolTipRole: return marked(column, own, QStringLiteral("\uFF0C"));
            default: return own;
        }
    }

private:
    QString title(int column) const { return treeWidget()->headerItem()->text(column); }
    QString mark(int column) const { return QTreeWidgetItem::data(column, kMarkRole).toString(); }

    QVariant spoken_text(int column, const QVariant& own) const {
        const QTreeWidgetItem* header = treeWidget()->headerItem();
        const auto spoken = static_cast<SpokenCell>(header->data(column, kSpokenRole).toInt());
        const QString text = QTreeWidgetItem::data(column, Qt::DisplayRole).toString();
        if (spoken == SpokenCell::AsShown || (spoken == SpokenCell::TitledWhenEmpty && !text.isEmpty())) return own;
        const QString said = text.isEmpty() ? header->data(column, kSpokenEmptyRole).toString() : text;
        return said.isEmpty() ? title(column) : title(column) + QStringLiteral("\uFF1A") + said;
    }

    // The cell's own text after its mark.
    QVariant marked(int column, const QVariant& own, const QString& separator) const {
        const QString word = mark(column);
        if (word.isEmpty()) return own;
        return own.toString().isEmpty() ? word : word + separator + own.toString();
    }

    QString spoken_row(const QVariant& own) const {
        QStringList said, facts;
        if (!mark(0).isEmpty()) said << mark(0);
        for (int other = 1; other < columnCount(); ++other) {
            const QString description =
                marked(other, QTreeWidgetItem::data(other, Qt::AccessibleDescriptionRole), QStringLiteral("\uFF1B"))
                    .toString();
            if (description.isEmpty()) continue;
            // A fact found of the host (what it serves) names itself, after what the cells say.
            if (QTreeWidgetItem::data(other, kFactRole).toBool()) facts << description;
            else said << title(other) + QStringLiteral("\uFF1A") + description;
        }
        said << facts;
        if (!own.toString().isEmpty()) said << own.toString();
        return said.join(QStringLiteral("\uFF1B"));
    }
};

}  // namespace

QTreeWidgetItem* new_list_row() { return new ListRow; }

void InstallAccessibleInterfaces() { QAccessible::installFactory(&interface_for); }

void prepare_for_screen_readers(const ControlDescription& control, QWidget* widget) {
    if (!control.speech.name.empty()) widget->setAccessibleName(to_qt(control.speech.name));
    if (auto* line = qobject_cast<QLabel*>(widget); line && control.speech.role == SpokenRole::StatusLine) {
        line->setProperty(kStatusLineProperty, true);
        // A label without an accessible name tells of every new text, which a sweep's progress
        // makes hundreds of times: a reader that is told of them all falls behind and drops the
        // announcements. With one (which its interface does not use) the status line tells of its
        // new name only when it announces it.
        line->setAccessibleName(QStringLiteral("status line"));
        // Qt made the label's interface when the label got its first text; the next one asked for
        // is the status line's.
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(line))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        new Announcer(line);
    }
    if (auto* list = qobject_cast<QTreeWidget*>(widget)) speak_current_row_on_focus(list);
}

void speak_current_row_on_focus(QTreeWidget* list) { list->installEventFilter(new SpeaksCurrentRow(list)); }

void relate_for_screen_readers(const ControlDescription& control,
                               const std::unordered_map<std::string, QWidget*>& widgets) {
    auto* label = qobject_cast<QLabel*>(widgets.at(control.name));
    const auto named = widgets.find(control.speech.label_for);
    if (label && named != widgets.end()) label->setBuddy(named->second);
}

void status_line_changed(QWidget* widget) {
    for (QObject* child : widget->children())
        if (auto* announcer = dynamic_cast<Announcer*>(child)) announcer->changed();
}

}  // namespace platform::internal
