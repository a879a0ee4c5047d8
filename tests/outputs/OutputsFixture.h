/*
 * Registers action outputs before each element test and adds helpers that build a geometry string
 * and find panel actions as their concrete kinds.
 */
#pragma once

#include "elements/ActionOutput.h"
#include "elements/ElementsFixture.h"

// The element tests' panel with the output kinds known.
class OutputsTest : public ElementsTest {
public:
    static QString geometry(int x, int y, int w, int h)
    {
        // Parts are joined by '|' in x, y, w, h order, so at() can split them back.
        return P(1, QString::number(x)) + "|" + P(2, QString::number(y)) + "|" + P(4, QString::number(w)) + "|" +
               P(3, QString::number(h));
    }
    static QStringList at(int x, int y, int w, int h) { return geometry(x, y, w, h).split('|'); }

protected:
    void SetUp() override
    {
        ElementsTest::SetUp();
        RegisterActionOutput();
    }

    TActionOutput* output(const QString& name) { return dynamic_cast<TActionOutput*>(panel->FindAction(name)); }
    TScriptedAction* scripted(const QString& name) { return dynamic_cast<TScriptedAction*>(panel->FindAction(name)); }
};
