#pragma once

// The main window's size for an app's design size, and the places of its toolbar buttons.

#include <QSize>
#include <QString>

class QWidget;

// The settings that decide the window size.
struct TScreenSettings {
    bool FullScreenMode = false;
    int ScaleForm = 1;
    QString CustomResolution;  // "800x600"
};

struct TWindowPlan {
    bool fullScreen = false;  // no caption, no border, maximised
    bool maximized = false;
    QSize size;               // used when neither of the above
};

// The window for a design size on a screen of screenSize pixels.
TWindowPlan PlanWindow(float width, float height, const TScreenSettings& settings, QSize screenSize);

// Once per main-app load: stores the design size, sizes the window by PlanWindow and takes
// the display size from the app panel (which fills the window's client area).
void InitScreen(QWidget* window, QWidget* panel, float width, float height,
                const TScreenSettings& settings);

// The toolbar buttons' x positions, from the right edge leftwards.
struct TToolbarLayout {
    int exitX = 0;
    int infoX = 0;
    int newVersionX = 0;
    int backupX = 0;
};
TToolbarLayout ToolbarLayout(int toolbarWidth);
// Moves the buttons (any may be null) to their x positions in the toolbar.
void LayoutToolbar(const QWidget* toolbar, QWidget* exitButton, QWidget* infoButton,
                   QWidget* newVersionButton, QWidget* backupButton);
