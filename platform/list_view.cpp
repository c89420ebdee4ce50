// The list operations over the QTreeWidget that stands for a report-style list view.
#include "platform/list_view.h"

#include <QTreeWidget>

#include "platform/accessibility.h"
#include "platform/controls.h"
#include "platform/qt_text.h"
#include "platform/sockets/winsock.h"
#include "platform/window_state.h"

namespace platform {
using namespace internal;

// Only the rows go; the header and its columns stay. A handle that does not stand for a
// QTreeWidget is ignored, since the cast then gives null.
void ListViewDeleteAllItems(HWND list) {
    if (auto* tree = qobject_cast<QTreeWidget*>(widget_of(list))) tree->clear();
}

// A position past the end appends, just as a negative one does: with 3 rows, both 7 and -1 give
// row 3. The result is -1 when the handle is not a list.
int ListViewInsertItem(HWND list, int position, const std::string& text) {
    auto* tree = qobject_cast<QTreeWidget*>(widget_of(list));
    if (!tree) return -1;
    const int count = tree->topLevelItemCount();
    const int row = (position < 0 || position > count) ? count : position;
    QTreeWidgetItem* item = new_list_row();
    // A new item does not inherit the header's alignment, so each cell is given it by hand.
    for (int column = 0; column < tree->columnCount(); ++column)
        item->setTextAlignment(column, Qt::Alignment(tree->headerItem()->textAlignment(column)));
    item->setText(0, to_qt(text));
    tree->insertTopLevelItem(row, item);
    return row;
}

namespace {

// The gate for cell access: null for a handle that is not a list, a column outside the header's,
// or (from topLevelItem) a row that does not exist. `tree_out` may be set even when the row is
// missing, so callers test the item, not the tree.
QTreeWidgetItem* item_at(HWND list, int row, int column, QTreeWidget** tree_out = nullptr) {
    auto* tree = qobject_cast<QTreeWidget*>(widget_of(list));
    if (!tree || column < 0 || column >= tree->columnCount()) return nullptr;
    if (tree_out) *tree_out = tree;
    return tree->topLevelItem(row);
}

// A cell's text in Qt's terms: a text that the sockets stand-in handed out for a name that GBK
// cannot hold whole (its '?' in place of the characters GBK lacks) shows as that whole name.
QString cell_text(const std::string& text) {
    if (const std::optional<std::string> whole = winsock::UnicodeHostName(text)) return QString::fromStdString(*whole);
    return to_qt(text);
}

// This decides where a cell's own text and description live: in the visible text, tool tip and
// accessible description without a note, in the kOwn roles under one. The test is that the role is
// valid, so taking a note away must store an invalid QVariant, not an empty string.
bool has_note(const QTreeWidgetItem& item, int column) { return item.data(column, kNoteRole).isValid(); }

QVariant secondary_colour(const QTreeWidget& tree) { return tree.property(kSecondaryColourProperty); }

// A cell under a note: the note shown, and what the note covers in its tool tip.
void show_note(QTreeWidgetItem& item, int column, const QTreeWidget& tree) {
    // Reads the kOwn roles and never writes them, so it can run again after any change underneath.
    item.setText(column, item.data(column, kNoteRole).toString());
    const QVariant colour = secondary_colour(tree);
    if (colour.isValid()) item.setForeground(column, colour.value<QColor>());
    QString tip = to_qt("备注");
    const QString own = item.data(column, kOwnTextRole).toString();
    if (!own.isEmpty()) {
        // With own text "PC1" and description "DNS" the tip is 备注（DNS: PC1）, without a description
        // 备注（PC1）. With no own text it is 备注 alone, even if a description is stored.
        const QString source = item.data(column, kOwnDescriptionRole).toString();
        tip += to_qt("（") + (source.isEmpty() ? own : source + ": " + own) + to_qt("）");
    }
    item.setToolTip(column, tip);
    item.setData(column, Qt::AccessibleDescriptionRole, tip);
}

// The cell's own text and description, under a note or not.
void set_own_text(QTreeWidgetItem& item, int column, const QString& text) {
    // Under a note this changes only the stored text; the tool tip that quotes it is stale until
    // refresh() or show_note() runs.
    if (has_note(item, column)) item.setData(column, kOwnTextRole, text);
    else item.setText(column, text);
}

void set_own_description(QTreeWidgetItem& item, int column, const QString& text) {
    if (has_note(item, column)) {
        item.setData(column, kOwnDescriptionRole, text.isEmpty() ? QVariant() : QVariant(text));
        return;
    }
    item.setToolTip(column, text);
    item.setData(column, Qt::AccessibleDescriptionRole, text.isEmpty() ? QVariant() : QVariant(text));
}

void refresh(QTreeWidgetItem& item, int column, const QTreeWidget& tree) {
    if (has_note(item, column)) show_note(item, column, tree);
}

// A text the program did not find itself (a host's own name), dimmer, with its source.
void set_secondary_text(HWND list, int row, int column, const QString& text, const std::string& source) {
    QTreeWidget* tree = nullptr;
    QTreeWidgetItem* item = item_at(list, row, column, &tree);
    if (!item) return;
    set_own_text(*item, column, text);
    item->setData(column, kSecondaryTextRole, true);
    const QVariant colour = secondary_colour(*tree);
    if (colour.isValid()) item->setForeground(column, colour.value<QColor>());
    // Must come last: under a note it stores the source and then rebuilds the tool tip, which also
    // brings in the text set above.
    ListViewSetItemDescription(list, row, column, source);
}

}  // namespace

void ListViewSetItemText(HWND list, int row, int column, const std::string& text) {
    QTreeWidget* tree = nullptr;
    QTreeWidgetItem* item = item_at(list, row, column, &tree);
    if (!item) return;
    set_own_text(*item, column, cell_text(text));
    // Ordinary text replacing secondary text also drops the old colour and source, which described
    // the text now gone. A cell that was not secondary keeps its colour and description.
    if (item->data(column, kSecondaryTextRole).toBool()) {
        item->setData(column, kSecondaryTextRole, QVariant());
        // Under a note the colour belongs to the note; with the flag cleared, removing the note
        // later resets it.
        if (!has_note(*item, column)) item->setData(column, Qt::ForegroundRole, QVariant());
        set_own_description(*item, column, QString());
    }
    refresh(*item, column, *tree);
}

void ListViewSetItemSecondaryText(HWND list, int row, int column, const std::string& text, const std::string& source) {
    set_secondary_text(list, row, column, to_qt(text), source);
}

void ListViewSetItemSecondaryText(HWND list, int row, int column, const UnicodeText& text, const std::string& source) {
    set_secondary_text(list, row, column, QString::fromStdString(text.utf8), source);
}

bool ListViewItemIsSecondary(HWND list, int row, int column) {
    QTreeWidgetItem* item = item_at(list, row, column);
    return item && item->data(column, kSecondaryTextRole).toBool();
}

// Gives the text underneath a note, never the note itself; ListViewGetItemNote reads that. A
// missing cell and an empty one both give an empty string.
std::string ListViewGetItemText(HWND list, int row, int column) {
    QTreeWidgetItem* item = item_at(list, row, column);
    if (!item) return std::string();
    return from_qt(has_note(*item, column) ? item->data(column, kOwnTextRole).toString() : item->text(column));
}

UnicodeText ListViewGetItemUnicode(HWND list, int row, int column) {
    QTreeWidgetItem* item = item_at(list, row, column);
    if (!item) return UnicodeText{};
    return UnicodeText{
        (has_note(*item, column) ? item->data(column, kOwnTextRole).toString() : item->text(column)).toStdString()};
}

namespace {

QString description_of(HWND list, int row, int column) {
    QTreeWidgetItem* item = item_at(list, row, column);
    if (!item) return QString();
    // Under a note the accessible description holds the composed 备注 tip, so the cell's own
    // description is read from its separate role.
    const int role = has_note(*item, column) ? kOwnDescriptionRole : int(Qt::AccessibleDescriptionRole);
    return item->data(column, role).toString();
}

void set_description(HWND list, int row, int column, const QString& shown) {
    QTreeWidget* tree = nullptr;
    QTreeWidgetItem* item = item_at(list, row, column, &tree);
    if (!item) return;
    if (!has_note(*item, column)) {
        item->setToolTip(column, shown);
        item->setData(column, Qt::AccessibleDescriptionRole, shown);
        return;
    }
    // Stored first, because refresh() composes the tip from what is stored.
    set_own_description(*item, column, shown);
    refresh(*item, column, *tree);
}

}  // namespace

std::string ListViewGetItemDescription(HWND list, int row, int column) {
    return from_qt(description_of(list, row, column));
}

UnicodeText ListViewGetItemDescriptionUnicode(HWND list, int row, int column) {
    return UnicodeText{description_of(list, row, column).toStdString()};
}

int ListViewRowCount(HWND list) {
    auto* tree = qobject_cast<QTreeWidget*>(widget_of(list));
    return tree ? tree->topLevelItemCount() : 0;
}

void ListViewSetItemDescription(HWND list, int row, int column, const std::string& text) {
    set_description(list, row, column, to_qt(text));
}

void ListViewSetItemDescription(HWND list, int row, int column, const UnicodeText& text) {
    set_description(list, row, column, QString::fromStdString(text.utf8));
}

void ListViewSetItemFact(HWND list, int row, int column, const std::string& text) {
    QTreeWidgetItem* item = item_at(list, row, column);
    if (!item) return;
    item->setData(column, kFactRole, text.empty() ? QVariant() : QVariant(true));
    set_description(list, row, column, to_qt(text));
}

void ListViewSetItemNote(HWND list, int row, int column, const std::string& note) {
    QTreeWidget* tree = nullptr;
    QTreeWidgetItem* item = item_at(list, row, column, &tree);
    if (!item) return;
    const bool noted = has_note(*item, column);
    if (note.empty()) {
        if (!noted) return;
        // Both are read before the roles that hold them are cleared below.
        const QString own = item->data(column, kOwnTextRole).toString();
        const QString description = item->data(column, kOwnDescriptionRole).toString();
        // Clearing kNoteRole before the description is put back matters: set_own_description would
        // otherwise still see a note and write to the hidden role instead of the tool tip.
        for (const int role : {kNoteRole, kOwnTextRole, kOwnDescriptionRole}) item->setData(column, role, QVariant());
        item->setText(column, own);
        set_own_description(*item, column, description);
        // The note painted over the cell's colour, so it is chosen anew from the secondary flag,
        // which stays set under a note.
        const QVariant colour = secondary_colour(*tree);
        if (item->data(column, kSecondaryTextRole).toBool() && colour.isValid())
            item->setForeground(column, colour.value<QColor>());
        else item->setData(column, Qt::ForegroundRole, QVariant());
        return;
    }
    // Only the first note saves what it covers. When "PC1" has the note "a" and then gets "b", the
    // visible text is "a"; saving it again would lose "PC1".
    if (!noted) {
        item->setData(column, kOwnTextRole, item->text(column));
        const QVariant description = item->data(column, Qt::AccessibleDescriptionRole);
        if (!description.toString().isEmpty()) item->setData(column, kOwnDescriptionRole, description);
    }
    // From here has_note() is true for the cell. The note is UTF-8, so it does not go through
    // to_qt as the GBK texts do.
    item->setData(column, kNoteRole, QString::fromUtf8(note));
    show_note(*item, column, *tree);
}

std::string ListViewGetItemNote(HWND list, int row, int column) {
    QTreeWidgetItem* item = item_at(list, row, column);
    return item ? item->data(column, kNoteRole).toString().toUtf8().toStdString() : std::string();
}

void ListViewMarkItem(HWND list, int row, int column, const std::string& mark) {
    QTreeWidget* tree = nullptr;
    QTreeWidgetItem* item = item_at(list, row, column, &tree);
    if (!item) return;
    const QVariant colour = tree->property(kMarkedColourProperty);
    if (mark.empty()) item->setData(column, Qt::ForegroundRole, QVariant());
    else if (colour.isValid()) item->setForeground(column, colour.value<QColor>());
    item->setData(column, kMarkRole, mark.empty() ? QVariant() : QVariant(to_qt(mark)));
}

}  // namespace platform
