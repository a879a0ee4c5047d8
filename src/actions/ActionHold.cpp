#include "actions/ActionHold.h"

#include "engine/MainHost.h"
#include "engine/ProgressOverlay.h"

#include <QApplication>
#include <QLineEdit>

TFlowAction TActionHold::Execute(bool background)
{
    if (background) return faStop;  // no window work off the main thread

    ProgressOverlay::free();

    // A focused text edit keeps the focus, so an on-screen input stays ready for typing.
    QWidget* anchor = MainHost().HostWidget();
    if (!anchor) anchor = AppPanel;
    QWidget* focused = anchor ? anchor->window()->focusWidget() : QApplication::focusWidget();
    if (focused && !qobject_cast<QLineEdit*>(focused)) focused->clearFocus();
    return faStop;
}

void RegisterActionHold()
{
    RegisterPlainAction<TActionHold>(QStringLiteral("Holde"));
}
