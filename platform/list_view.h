// Report-view list operations on a list control, by handle (user-interface thread).
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

void ListViewDeleteAllItems(HWND list);
// Inserts a row with the text of column 0; a negative position appends. Returns the row's index.
int ListViewInsertItem(HWND list, int position, const std::string& text);
void ListViewSetItemText(HWND list, int row, int column, const std::string& text);
std::string ListViewGetItemText(HWND list, int row, int column);
int ListViewRowCount(HWND list);
// What a cell says beyond its text: its tool tip, and its description for screen readers.
void ListViewSetItemDescription(HWND list, int row, int column, const std::string& text);

}  // namespace platform
