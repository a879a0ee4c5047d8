#pragma once

// Keys and taps as the window system delivers them: to a window, which hands a key to its
// focused control and a tap to the control under it (and drops both while a modal dialog
// blocks it), never straight to one widget.

#include <QTest>
#include <QWidget>
#include <QWindow>

inline QWindow* WindowOf(QWidget* widget)
{
    return widget->window()->windowHandle();
}

// A tap (a left click) on the widget, at its centre unless told.
inline void TapOn(QWidget* widget, QPoint at = QPoint(-1, -1))
{
    QWidget* top = widget->window();
    if (at == QPoint(-1, -1)) at = widget->rect().center();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, at));
}

// Printable ASCII typed on the window's keyboard, one whole key at a time.
inline void TypeOn(QWidget* window, const char* text)
{
    for (const char* c = text; *c; ++c) QTest::keyClick(WindowOf(window), *c);
}

inline void KeyOn(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(WindowOf(window), key, mods);
}

// Counts the presses and releases that reach a control.
class KeyCounter : public QObject {
public:
    explicit KeyCounter(QWidget* watched) : QObject(watched) { watched->installEventFilter(this); }
    int presses = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        presses += event->type() == QEvent::KeyPress;
        releases += event->type() == QEvent::KeyRelease;
        return false;
    }
};
