/*
 * Checks VirtualKeyCode against a table of Qt keys and their expected virtual key numbers, both
 * for the bare key value and for a key press event with Shift held, so the modifier must not
 * change the number.
 */
#include "platform/KeyCodes.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

TEST(KeyCodesTest, QtKeysMapToTheDefinitionsVirtualKeyNumbers)
{
    const struct {
        int key;
        quint16 code;
    } cases[] = {
        {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},      {Qt::Key_Return, 13}, {Qt::Key_Enter, 13},
        {Qt::Key_Escape, 27},   {Qt::Key_Space, 32},   {Qt::Key_PageUp, 33}, {Qt::Key_Home, 36},
        {Qt::Key_Left, 37},     {Qt::Key_Down, 40},    {Qt::Key_Delete, 46}, {Qt::Key_0, 48},
        {Qt::Key_9, 57},        {Qt::Key_A, 65},       {Qt::Key_Z, 90},      {Qt::Key_F1, 112},
        {Qt::Key_F8, 119},      {Qt::Key_F9, 120},     {Qt::Key_F11, 122},   {Qt::Key_F12, 123},
        {Qt::Key_F13, 0},       {Qt::Key_Comma, 0},    {Qt::Key_unknown, 0},
    };
    // Keys outside the mapping, such as F13, the comma and Key_unknown, must give 0.
    for (const auto& c : cases) {
        EXPECT_EQ(VirtualKeyCode(c.key), c.code) << c.key;
        const QKeyEvent event(QEvent::KeyPress, c.key, Qt::ShiftModifier);
        EXPECT_EQ(VirtualKeyCode(&event), c.code) << c.key;
    }
}
