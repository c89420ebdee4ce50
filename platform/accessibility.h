// What screen readers are told of the window beyond what Qt's own accessible interfaces say
// (private to platform/): the main window as a frame with its caption, a status line as a status
// bar whose changes are announced, the labels that name the edit boxes, a list's name, and the
// list's current row spoken when the list gets the focus.
#pragma once

#include <QTreeWidgetItem>
#include <QWidget>

#include <string>
#include <unordered_map>

#include "platform/window_description.h"

namespace platform::internal {

// Once, after the application exists and before any window: the interfaces of the main window and
// of status lines.
void InstallAccessibleInterfaces();

// A control's widget, when it is made (before it is shown): what its description says a screen
// reader is told of it that does not depend on the other controls.
void prepare_for_screen_readers(const ControlDescription& control, QWidget* widget);

// Once every control of the window exists: the relations between them (a label and the box it names).
void relate_for_screen_readers(const ControlDescription& control,
                               const std::unordered_map<std::string, QWidget*>& widgets);

// A list that gets the focus tells its row count and has its current row spoken (the first, when
// none is current yet); the window's own list has it from its description.
void speak_current_row_on_focus(QTreeWidget* list);

// A new row for a list: its first cell's description tells a screen reader what the row's other
// cells' descriptions say, each after its column's title (a reader speaks the focused cell's alone).
QTreeWidgetItem* new_list_row();

// After a label's text is set: a status line announces its new text.
void status_line_changed(QWidget* label);

}  // namespace platform::internal
