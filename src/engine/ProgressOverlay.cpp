/*
 * Forwards each call to the one overlay held in g_overlay. The calls that change it (ensure,
 * present, free) also need the GUI thread. The queries only need an installed overlay, and answer
 * false or empty without one.
 */
#include "engine/ProgressOverlay.h"

#include "engine/GuiThread.h"

namespace ProgressOverlay {
namespace {
IProgressOverlay* g_overlay = nullptr;

// The overlay is a widget: a call from another thread is refused.
bool Usable() { return g_overlay && CheckGuiThread("The progress overlay"); }
}  // namespace

// Only swaps the pointer: the overlay it returns is neither hidden nor freed here.
IProgressOverlay* install(IProgressOverlay* overlay)
{
    IProgressOverlay* previous = g_overlay;
    g_overlay = overlay;
    return previous;
}

void ensure(QWidget* form)
{
    if (Usable()) g_overlay->Ensure(form);
}

bool present(const QString& caption, bool visible) { return Usable() && g_overlay->Present(caption, visible); }

bool exists() { return g_overlay && g_overlay->Exists(); }

QString caption() { return g_overlay ? g_overlay->Caption() : QString(); }

bool visible() { return g_overlay && g_overlay->Visible(); }

void free()
{
    if (Usable()) g_overlay->Free();
}
}  // namespace ProgressOverlay
