#pragma once

// Registration shared by the triggers: each is owned by its panel, named, and reads
// its properties with Init.

#include "engine/PelmoraClasses.h"

template <class T>
void RegisterTrigger(const QString& kind)
{
    TriggerFactory().Register(
        kind,
        [](const TTriggerCreateContext& c) -> ITrigger* {
            auto* t = new T(c.Panel);
            t->AppPanel = c.Panel;
            t->FName = c.Name;
            if (c.CallInit) t->Init(c.Properties);
            return t;
        },
        true);
}
