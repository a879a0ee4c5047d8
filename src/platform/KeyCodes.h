#pragma once

// Key codes of app definitions are the original platform's virtual-key numbers (13 Enter,
// 27 Escape, 37-40 arrows, 48-57 digits, 65-90 letters, 112-123 F1-F12). The one map from
// Qt's keys to them, for the keyboard wedge, the triggers and the elements.

#include <QtGlobal>

class QKeyEvent;

// The virtual-key code of a Qt key, 0 for keys without one.
quint16 VirtualKeyCode(int qtKey);
quint16 VirtualKeyCode(const QKeyEvent* event);
