#pragma once

#include "support/ProgressRecorder.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Texts read as texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Base fixture: each test gets its own temporary home folder (the data root lives there),
// fixed format settings ("." decimal, "," thousands, "yyyy-mm-dd", "hh:nn:ss") and fresh
// run-time variables, so no test touches a real home folder or depends on the machine.
class PelmoraTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The temporary folder that stands for the user's home.
    QString homeDir() const { return FHome.path(); }

    // What the code under test asked of the progress overlay.
    ProgressRecorder progress;

private:
    IProgressOverlay* FPreviousOverlay = nullptr;
    QTemporaryDir FHome;
    QByteArray FOldHome;
};
