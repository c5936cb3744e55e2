/*
 * Keeps a control's enabled state, focus policy and cursor in step with one flag.
 */
#include "theme/actionable.h"

#include <QWidget>

void setActionable(QWidget* control, bool enabled) {
    control->setEnabled(enabled);
    control->setFocusPolicy(enabled ? Qt::TabFocus : Qt::NoFocus);
    if (enabled)
        control->setCursor(Qt::PointingHandCursor);
    else
        control->unsetCursor();
}
