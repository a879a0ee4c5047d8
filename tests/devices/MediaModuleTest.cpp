#include "DeviceFixture.h"

#include "actions/ActionSound.h"
#include "actions/FImage.h"
#include "actions/FRecord.h"
#include "elements/ActionOutput.h"
#include "engine/SoundPlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

const char* const ChildVariable = "PELMORA_NO_MEDIA_MODULE_CHILD";
const QString LoadError = "The media module cannot be loaded: ";

// The error names the module it looked for in the program's folder.
void ExpectLoadError(const QString& text)
{
    EXPECT_TRUE(text.startsWith(LoadError)) << text.toStdString();
    EXPECT_TRUE(text.contains(QCoreApplication::applicationDirPath() + "/")) << text.toStdString();
    EXPECT_TRUE(text.contains("pelmora_media")) << text.toStdString();
}

}  // namespace

class MediaModuleTest : public DeviceTest {
protected:
    // What each use of the media module does without it.
    void CheckEveryUseWithoutTheModule()
    {
        // A sound falls back to the system beep.
        EXPECT_FALSE(TMediaSoundOutput().Usable());

        // The camera window shows why there is no picture, and has no sink to feed.
        {
            TImageForm form;
            ExpectLoadError(form.imgCamera->text());
            EXPECT_EQ(form.VideoSink(), nullptr);
        }

        // A recording fails with it, and its window says it instead of waiting for a microphone.
        load(AppBuilder()
                 .screen("One")
                 .action("Wait", "Scripted")
                 .action("Target", "Scripted")
                 .action("Rec", "Sound", {P(249, "1"), P(247, "memo"), P(248, "Target")})
                 .action("V", "Scripted")
                 .action("O", "OutBox", {P(1, "0"), P(2, "0"), P(4, "100"), P(3, "40"), P(160, "1"), P(20, "V")}));
        QString shown;
        messages.answerForm([&](QDialog& d) {
            auto& form = dynamic_cast<TRecordForm&>(d);
            shown = form.lblInfo->text();
            form.btnStop->click();
            return form.result();
        });
        EXPECT_EQ(dynamic_cast<TActionSound*>(panel->FindAction("Rec"))->Execute(false), faNext);
        ExpectLoadError(shown);
        ASSERT_EQ(messages.count(TCaptureKind::ckError), 1);
        EXPECT_TRUE(messages.last().text.contains("Recording failed: " + LoadError)) << messages.last().text.toStdString();
        EXPECT_EQ(Scripted(*panel, "Target")->Value, "");

        // A video output shows it where the video would be.
        ASSERT_TRUE(QDir().mkpath(GetAppDataPath("Videos")));
        QFile clip(GetAppDataPath("Videos") + "clip.mp4");
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        clip.close();
        Scripted(*panel, "V")->Value = "clip.mp4";
        auto* output = dynamic_cast<TActionOutput*>(panel->FindAction("O"));
        output->Execute(false);
        ExpectLoadError(output->FLbl->text());
        EXPECT_FALSE(output->FLbl->isHidden());
        EXPECT_EQ(output->FMediaPlayer, nullptr);
    }
};

TEST_F(MediaModuleTest, WithoutTheModuleEachUseSaysSo)
{
    if (qEnvironmentVariableIsSet(ChildVariable)) return CheckEveryUseWithoutTheModule();

    // The test runs a copy of itself from a folder without the module (the build's folder holds
    // it), as the program would run where it was not installed.
    QTemporaryDir folder(QCoreApplication::applicationDirPath() + "/no-media-XXXXXX");
    ASSERT_TRUE(folder.isValid());
    const QString self = QCoreApplication::applicationFilePath();
    const QString copy = folder.filePath(QFileInfo(self).fileName());
    // A link where the file system allows it: the test program is large.
    if (::link(QFile::encodeName(self).constData(), QFile::encodeName(copy).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(self, copy));
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(ChildVariable, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(copy, {"--gtest_filter=MediaModuleTest.WithoutTheModuleEachUseSaysSo"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}
