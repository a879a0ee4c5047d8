#include "support/PelmoraTest.h"

#include "core/PelmoraClassesGlobals.h"
#include "platform/FormatSettings.h"

void PelmoraTest::SetUp()
{
    ASSERT_TRUE(FHome.isValid());
    FOldHome = qgetenv("HOME");
    qputenv("HOME", FHome.path().toUtf8());
    setFormatSettings(FormatSettings{});
    Pelmora::ResetRuntimeVariables();
}

void PelmoraTest::TearDown()
{
    Pelmora::ResetRuntimeVariables();
    qputenv("HOME", FOldHome);
}
