#pragma once

// The overlay shown over a form while a request the user waits for runs. The window draws
// it and installs it here; the engine and the units only ask for it. Main thread only: a
// call from another thread does nothing (and warns). Without an installed overlay every call
// does nothing.

#include <QString>

class QWidget;

class IProgressOverlay {
public:
    virtual ~IProgressOverlay() = default;

    // Made over form unless there is one already.
    virtual void Ensure(QWidget* form) = 0;
    // Centres the caption; shown and raised when visible, else kept hidden. False without an
    // overlay.
    virtual bool Present(const QString& caption, bool visible) = 0;
    virtual bool Exists() const = 0;
    virtual QString Caption() const = 0;
    virtual bool Visible() const = 0;
    // Hidden and freed, so the form takes input again.
    virtual void Free() = 0;
};

namespace ProgressOverlay {
// Installs the overlay (not owned) and returns the one it replaces; nullptr: none.
IProgressOverlay* install(IProgressOverlay* overlay);
void ensure(QWidget* form);
bool present(const QString& caption, bool visible);
bool exists();
QString caption();
bool visible();
void free();
}  // namespace ProgressOverlay
