/*
 * A gtest fixture that loads an app into a real, shown TAppPanel and drives its elements with
 * synthetic key and mouse events. SetUp clears global variables, registers the text, button and
 * input element kinds, installs KeyboardHost as the main host, resets ElementServices and makes a
 * panel. TearDown undoes this in reverse order. A test calls load with an AppBuilder, looks up
 * elements by name through input, button or label, then sends events with press, type, enter and
 * click, which deliver them synchronously through sendEvent.
 */
#pragma once

#include "engine/MainHost.h"
#include "engine/PelmoraClasses.h"
#include "elements/ActionButton.h"
#include "elements/ActionInput.h"
#include "elements/ActionText.h"
#include "support/AppBuilder.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/ScriptedAction.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <memory>

// Main host that only counts HideKeyboard calls, so a test can read how often elements asked to
// hide the keyboard.
class KeyboardHost : public IMainHost {
public:
    int hideKeyboard = 0;
    void HideKeyboard() override { ++hideKeyboard; }
};

// An app panel with the element kinds and scripted actions known; the panel is shown so that
// focus and popups behave as on a screen.
class ElementsTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        // Cleared before the kinds are registered and the panel made, so variables left by an
        // earlier test cannot leak into this one.
        Pelmora::GlobalVariableList.clear();
        RegisterActionText();
        RegisterActionButton();
        RegisterActionInput();
        SetMainHost(&host);
        // Back to default services, so callbacks that an earlier test set, such as ShowScanForm or
        // ShowKeyboard, no longer fire.
        ElementServices() = TElementServices{};
        newPanel();
    }
    // A fresh panel, shown and active, in place of the one before.
    void newPanel()
    {
        // Assigning the new panel destroys the previous one.
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        panel->show();
        panel->activateWindow();
        // The panel also becomes Qt's active window, because widgets inside a window that is not
        // active do not report keyboard focus.
        QApplication::setActiveWindow(panel.get());
        host.SetActivePanel(panel.get());
    }
    void TearDown() override
    {
        panel.reset();
        // Objects queued with deleteLater by the panel's elements are destroyed here, while the
        // host and services they may use are still installed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ElementServices() = TElementServices{};
        SetMainHost(nullptr);
        Pelmora::GlobalVariableList.clear();
        PelmoraTest::TearDown();
    }

    void load(const AppBuilder& app) { panel->InitFromText(QString(), app.text(), false); }

    // Each lookup yields nullptr when the name is unknown or names an element of another class.
    TActionInput* input(const QString& name) { return dynamic_cast<TActionInput*>(panel->FindAction(name)); }
    TActionButton* button(const QString& name) { return dynamic_cast<TActionButton*>(panel->FindAction(name)); }
    TActionText* label(const QString& name) { return dynamic_cast<TActionText*>(panel->FindAction(name)); }

    static void press(QWidget* w, int key, const QString& text = QString(),
                      Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(w, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(w, &up);
    }
    // Maps a character to the Qt key code for it: 'c' gives Key_A + 2, which is Key_C, and '7'
    // gives Key_7. Characters outside the list give Key_unknown, but press still sends the
    // character as the event text.
    static int keyOf(QChar c)
    {
        if (c.isLetter()) return Qt::Key_A + (c.toUpper().unicode() - 'A');
        if (c.isDigit()) return Qt::Key_0 + (c.unicode() - '0');
        if (c == ',') return Qt::Key_Comma;
        if (c == '.') return Qt::Key_Period;
        if (c == '-') return Qt::Key_Minus;
        if (c == ' ') return Qt::Key_Space;
        return Qt::Key_unknown;
    }
    static void type(QWidget* w, const QString& text)
    {
        for (const QChar c : text) press(w, keyOf(c), QString(c));
    }
    static void enter(QWidget* w) { press(w, Qt::Key_Return, QStringLiteral("\r")); }
    static void click(QWidget* w, QPoint at = QPoint(-1, -1))
    {
        // Any negative x means "no point given", so the click lands on the widget's centre.
        if (at.x() < 0) at = w->rect().center();
        QMouseEvent down(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &down);
        // The release reports no held buttons, because the left button is up once it is released.
        QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(w, &up);
    }

    // Installed as the main host in SetUp. The panel is owned here and is destroyed first in
    // TearDown.
    KeyboardHost host;
    MessageCapture messages;
    ScriptedKinds kinds;
    std::unique_ptr<TAppPanel> panel;
};
