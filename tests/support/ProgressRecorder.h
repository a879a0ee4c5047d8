#pragma once

// Stands for the window's progress overlay in tests: remembers whether one was made, its
// caption and whether it was shown.

#include "engine/ProgressOverlay.h"

class ProgressRecorder : public IProgressOverlay {
public:
    void Ensure(QWidget*) override { FExists = true; }
    bool Present(const QString& caption, bool visible) override
    {
        if (!FExists) return false;
        FCaption = caption;
        FVisible = visible;
        return true;
    }
    bool Exists() const override { return FExists; }
    QString Caption() const override { return FCaption; }
    bool Visible() const override { return FExists && FVisible; }
    void Free() override
    {
        FExists = false;
        FVisible = false;
        FCaption.clear();
    }

private:
    bool FExists = false;
    bool FVisible = false;
    QString FCaption;
};
