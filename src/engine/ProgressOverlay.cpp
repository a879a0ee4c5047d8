#include "engine/ProgressOverlay.h"

namespace ProgressOverlay {
namespace {
IProgressOverlay* g_overlay = nullptr;
}

IProgressOverlay* install(IProgressOverlay* overlay)
{
    IProgressOverlay* previous = g_overlay;
    g_overlay = overlay;
    return previous;
}

void ensure(QWidget* form)
{
    if (g_overlay) g_overlay->Ensure(form);
}

bool present(const QString& caption, bool visible) { return g_overlay && g_overlay->Present(caption, visible); }

bool exists() { return g_overlay && g_overlay->Exists(); }

QString caption() { return g_overlay ? g_overlay->Caption() : QString(); }

bool visible() { return g_overlay && g_overlay->Visible(); }

void free()
{
    if (g_overlay) g_overlay->Free();
}
}  // namespace ProgressOverlay
