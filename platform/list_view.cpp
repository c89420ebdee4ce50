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

void ListViewDeleteAllItems(HWND list) {
    if (auto* tree = qobject_cast<QTreeWidget*>(widget_of(list))) tree->clear();
}

int ListViewInsertItem(HWND list, int position, const std::string& text) {
    auto* tree = qobject_cast<QTreeWidget*>(widget_of(list));
    if (!tree) return -1;
    const int count = tree->topLevelItemCount();
    const int row = (position < 0 || position > count) ? count : position;
    QTreeWidgetItem* item = new_list_row();
    for (int column = 0; column < tree->columnCount(); ++column)
        item->setTextAlignment(column, Qt::Alignment(tree->headerItem()->textAlignment(column)));
    item->setText(0, to_qt(text));
    tree->insertTopLevelItem(row, item);
    return row;
}

namespace {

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

void set_secondary_text(HWND list, int row, int column, const QString& text, const std::string& source) {
    QTreeWidget* tree = nullptr;
    QTreeWidgetItem* item = item_at(list, row, column, &tree);
    if (!item) return;
    item->setText(column, text);
    item->setData(column, kSecondaryTextRole, true);
    const QVariant colour = tree->property(kSecondaryColourProperty);
    if (colour.isValid()) item->setForeground(column, colour.value<QColor>());
    ListViewSetItemDescription(list, row, column, source);
}

}  // namespace

void ListViewSetItemText(HWND list, int row, int column, const std::string& text) {
    QTreeWidgetItem* item = item_at(list, row, column);
    if (!item) return;
    item->setText(column, cell_text(text));
    if (item->data(column, kSecondaryTextRole).toBool()) {
        item->setData(column, kSecondaryTextRole, QVariant());
        item->setData(column, Qt::ForegroundRole, QVariant());
        item->setToolTip(column, QString());
        item->setData(column, Qt::AccessibleDescriptionRole, QVariant());
    }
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

std::string ListViewGetItemText(HWND list, int row, int column) {
    QTreeWidgetItem* item = item_at(list, row, column);
    return item ? from_qt(item->text(column)) : std::string();
}

UnicodeText ListViewGetItemUnicode(HWND list, int row, int column) {
    QTreeWidgetItem* item = item_at(list, row, column);
    return item ? UnicodeText{item->text(column).toStdString()} : UnicodeText{};
}

std::string ListViewGetItemDescription(HWND list, int row, int column) {
    QTreeWidgetItem* item = item_at(list, row, column);
    return item ? from_qt(item->data(column, Qt::AccessibleDescriptionRole).toString()) : std::string();
}

int ListViewRowCount(HWND list) {
    auto* tree = qobject_cast<QTreeWidget*>(widget_of(list));
    return tree ? tree->topLevelItemCount() : 0;
}

void ListViewSetItemDescription(HWND list, int row, int column, const std::string& text) {
    QTreeWidgetItem* item = item_at(list, row, column);
    if (!item) return;
    const QString shown = to_qt(text);
    item->setToolTip(column, shown);
    item->setData(column, Qt::AccessibleDescriptionRole, shown);
}

}  // namespace platform
