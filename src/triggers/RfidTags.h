#pragma once

// The RFID tags the simulator offers: one line each, a tag id, ";" and an EPC. The RFID
// triggers read the lines and the user's selection through this, and change a line in
// place when they write a tag.

#include "engine/PelmoraClassesGlobals.h"

#include <QList>
#include <QStringList>

class IRfidTags {
public:
    virtual ~IRfidTags() = default;
    virtual QStringList RfidLines() = 0;
    virtual int RfidSelectedIndex() = 0;          // the current line, -1 when none
    virtual QList<int> RfidMarkedIndexes() = 0;   // every marked line, in list order
    virtual void ReplaceRfidItem(int index, const QString& text) = 0;  // also saves the list
};

namespace Pelmora {
inline TInterfaceRef<IRfidTags> RfidTags;  // main thread only
}

// The parts of a tag line: the text before the first ";" and the text after it.
QString RfidTagId(const QString& line);
QString RfidEpc(const QString& line);
