#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QWidget;

// Keeps the editor that the on-screen keyboard serves in sight. An editor inside a scroll box
// is scrolled above the keyboard, the box getting room at its bottom for as long as the
// keyboard covers it (so its last rows, and what follows them, come above the keyboard too);
// when the keyboard goes, the room goes and the view stays. An editor outside any scroll box
// stays where the app's author put it.
class TKeyboardScroll : public QObject {
public:
    using QObject::QObject;
    // After the keyboard was shown for the editor.
    void Make(QWidget* editor, QWidget& keyboard);
    // The room goes: the keyboard was hidden.
    void Release();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractScrollArea> FArea;
    QPointer<QWidget> FKeyboard;  // the keyboard the room was made for
    int FAdded = 0;  // what the room added to the box's bottom viewport margin
};
