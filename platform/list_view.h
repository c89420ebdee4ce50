// Report-view list operations on a list control, by handle (user-interface thread).
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

void ListViewDeleteAllItems(HWND list);
// Inserts a row with the text of column 0; a negative position appends. Returns the row's index.
int ListViewInsertItem(HWND list, int position, const std::string& text);
// The cell's own text, in the list's text colour. A text that the sockets stand-in handed out for a
// name that GBK cannot hold whole (see winsock::UnicodeHostName) shows as that whole name.
void ListViewSetItemText(HWND list, int row, int column, const std::string& text);
// Text of lesser standing than the column's own (a name that a host gave itself where DNS gave
// none), so that it is never taken for it: drawn in the list's secondary text colour, with
// `source` as its tool tip and description; a copy of the row moves it after the last cell.
void ListViewSetItemSecondaryText(HWND list, int row, int column, const std::string& text, const std::string& source);
void ListViewSetItemSecondaryText(HWND list, int row, int column, const UnicodeText& text, const std::string& source);
bool ListViewItemIsSecondary(HWND list, int row, int column);
std::string ListViewGetItemText(HWND list, int row, int column);
// The cell's text whole, as it is shown (GBK may lack some of its characters).
UnicodeText ListViewGetItemUnicode(HWND list, int row, int column);
int ListViewRowCount(HWND list);
// What a cell says beyond its text: its tool tip, and its description for screen readers; in GBK,
// or whole in UTF-8 (a text from outside, such as a maker's name).
void ListViewSetItemDescription(HWND list, int row, int column, const std::string& text);
void ListViewSetItemDescription(HWND list, int row, int column, const UnicodeText& text);
// A fact found of the row's host after its row was in (what it serves), in GBK: the cell's
// description as above, which a copy of the row also gives, after its cells and any secondary text.
void ListViewSetItemFact(HWND list, int row, int column, const std::string& text);
std::string ListViewGetItemDescription(HWND list, int row, int column);
UnicodeText ListViewGetItemDescriptionUnicode(HWND list, int row, int column);

// A note the user gave a cell, UTF-8 (what a user types need not fit GBK): shown in the cell's
// place in the secondary text colour, its tool tip and description "备注" followed by the cell's
// own text and description, which the other functions here go on reading and setting underneath.
// A copy of the row gives the note after every other cell. An empty note takes it away.
void ListViewSetItemNote(HWND list, int row, int column, const std::string& note);
std::string ListViewGetItemNote(HWND list, int row, int column);
// Draws the cell in the list's colour for marked cells; `mark` (GBK, a word such as "new") comes
// before the cell's own tool tip, and first of all that a screen reader hears of the row. An empty
// mark takes it away.
void ListViewMarkItem(HWND list, int row, int column, const std::string& mark);

}  // namespace platform
