#pragma once

#include <QObject>

// Deletes parent's children now, from a derived class's destructor, while parent is still of
// that class: Qt would delete them in QObject's destructor, and what their teardown sends (a
// window closing, the focus or the mouse moving on) may reach a filter or handler that asks
// the derived part, already gone by then. A child that takes another with it is not deleted twice.
inline void DeleteChildrenFirst(QObject& parent)
{
    while (!parent.children().isEmpty()) delete parent.children().constFirst();
}
