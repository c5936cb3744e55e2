#pragma once

class QWidget;

// Enables a glass control that has an action, or disables one that has none: an enabled control
// takes focus by Tab only (a click does not pull focus from the text being edited) and shows the
// pointing hand.
void setActionable(QWidget* control, bool enabled);
