/*
 * Keeps the host the engine talks to: a function-local static default, made at first use, stands
 * in until SetMainHost installs another.
 */
#include "engine/MainHost.h"

#include "engine/PelmoraClasses.h"

namespace {
IMainHost& defaultHost()
{
    static IMainHost host;
    return host;
}
IMainHost* currentHost = nullptr;
}  // namespace

IMainHost& MainHost()
{
    return currentHost ? *currentHost : defaultHost();
}

void SetMainHost(IMainHost* host)
{
    currentHost = host;
}

TAppPanel* IMainHost::ActivePanel()
{
    // Held as a QPointer, so a panel deleted elsewhere reads back as null instead of a dangling
    // pointer.
    return qobject_cast<TAppPanel*>(FActivePanel.data());
}

void IMainHost::SetActivePanel(TAppPanel* panel)
{
    FActivePanel = panel;
}
