#pragma once

// Drives widgets the way a person does: mouse clicks and typed keys sent as real events.

#include "tools/FImportControls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <gtest/gtest.h>

inline void Click(QWidget* w, QPoint at = QPoint(-1, -1))
{
    if (at == QPoint(-1, -1)) at = w->rect().center();
    const QPointF global = w->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Replaces the edit's text by typing it.
inline void Type(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    if (text.isEmpty()) {
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(edit, &del);
    }
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
}

// Opens the list with the "..." button and clicks the item.
inline void Pick(TMyCombo* combo, const QString& item)
{
    Click(combo->Button);
    ASSERT_TRUE(combo->List->isVisible()) << "the list did not drop down";
    const auto found = combo->List->findItems(item, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << "no item " << item.toStdString();
    Click(combo->List->viewport(), combo->List->visualItemRect(found.first()).center());
    EXPECT_FALSE(combo->List->isVisible());
}

// Picks from a drop-down list opened by another button.
inline void PickFrom(QToolButton* button, TDropDownList* list, const QString& item)
{
    Click(button);
    ASSERT_TRUE(list->isVisible());
    const auto found = list->findItems(item, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << "no item " << item.toStdString();
    Click(list->viewport(), list->visualItemRect(found.first()).center());
}
