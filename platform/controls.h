// Making the controls of a window description as Qt widgets with their looks (private to
// platform/): labels, edit boxes with their typing rules, the report-style list with its copying,
// picture boxes and image buttons.
#pragma once

#include <QWidget>

#include "platform/window_description.h"

namespace platform::internal {

// The widget for a control, not yet placed or parented; null for an unknown kind.
QWidget* make_widget(const ControlDescription& control);

}  // namespace platform::internal
