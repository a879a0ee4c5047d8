#include "support/PelmoraTest.h"

#include "engine/ErrorLog.h"
#include "engine/PelmoraApplication.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "support/FakeHttpServer.h"
#include "platform/FormatSettings.h"

void PelmoraTest::SetUp()
{
    ASSERT_TRUE(FHome.isValid());
    FOldHome = qgetenv("HOME");
    qputenv("HOME", FHome.path().toUtf8());
    setFormatSettings(FormatSettings{});
    Pelmora::ResetRuntimeVariables();
    Pelmora::GlobalVariableList.clear();
    // Error reports never leave this machine.
    SetErrorReportUrl(FakeHttpServer::refusedUrl());
    FPreviousOverlay = ProgressOverlay::install(&progress);
}

void PelmoraTest::TearDown()
{
    // An error seen in this test is told afresh in the next.
    FlushErrorRepeats();
    StopErrorReports();
    ProgressOverlay::install(FPreviousOverlay);
    Pelmora::GlobalVariableList.clear();
    Pelmora::ResetRuntimeVariables();
    qputenv("HOME", FOldHome);
}
