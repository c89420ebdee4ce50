// Making the controls of a window description as Qt widgets with their looks (private to
// platform/): labels, edit boxes with their typing rules, the report-style list with its copying,
// picture boxes and image buttons.
#pragma once

#include <QWidget>

#include <functional>

#include "platform/window_description.h"

namespace platform::internal {

// The widget for a control, not yet placed or parented; null for an unknown kind.
QWidget* make_widget(const ControlDescription& control);

// A list's context menu (copying and the program's commands, which run through `run`) and its
// shortcuts, once the list is in its window.
void add_list_menu(QWidget* list, const ControlDescription& control, const EventBindings& events,
                   const std::function<void(std::function<void()>)>& run);

// After a label's geometry or text is set: a label whose width fits its text takes its text's width.
void fit_label(QWidget* label);

// The data role that marks a list cell's text as secondary (ListViewSetItemSecondaryText).
inline constexpr int kSecondaryTextRole = Qt::UserRole + 1;
// The list's property that holds its secondary text colour.
inline constexpr const char* kSecondaryColourProperty = "ostrevalenSecondaryColour";
// A note the user gave a cell (ListViewSetItemNote), shown in its place; the cell's own text and
// description are kept beside it meanwhile.
inline constexpr int kNoteRole = Qt::UserRole + 2;
inline constexpr int kOwnTextRole = Qt::UserRole + 3;
inline constexpr int kOwnDescriptionRole = Qt::UserRole + 4;
// The list's property that holds the colour of a marked cell (ListViewMarkItem), and the role
// of the mark's word.
inline constexpr const char* kMarkedColourProperty = "ostrevalenMarkedColour";
inline constexpr int kMarkRole = Qt::UserRole + 5;
// How a screen reader hears a column's cells (its SpokenCell, and what an empty one says), as roles
// of the list's header item.
inline constexpr int kSpokenRole = Qt::UserRole + 6;
inline constexpr int kSpokenEmptyRole = Qt::UserRole + 7;
// A cell whose description is a fact found of the row's host (ListViewSetItemFact): copied with the row.
inline constexpr int kFactRole = Qt::UserRole + 8;

}  // namespace platform::internal
