// The list operations over the QTreeWidget that stands for a report-style list view.
#include "platform/list_view.h"

#include <QTreeWidget>

#include "platform/qt_text.h"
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

}  // namespace platform
