#include "DeviceFixture.h"

#include "actions/ActionSound.h"
#include "actions/AudioRecorder.h"
#include "actions/FRecord.h"
#include "engine/SoundPlayer.h"
#include "support/BackgroundRun.h"
#include "support/CrossThreadWarnings.h"
#include "support/Waiting.h"

#include <QAudioDevice>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QPushButton>
#include <QThread>
#include <QTimer>

// A main window that records the built-in sounds it is asked to play.
class SoundHost : public RecordingHost {
public:
    // Names in the order PlaySound got them; the first test compares the whole list, so a sound
    // played twice or out of order fails.
    QStringList played;
    void PlaySound(const QString& name) override { played << name; }
};

// Sound files played, and how many players exist.
struct FilePlayers {
    // Shared by every StandInOutput the factory makes, so the test can read it after the outputs
    // themselves are gone.
    QStringList played;
    QThread* playThread = nullptr;  // of the last file played
    // Goes up in each constructor and down in each destructor, so it counts outputs still alive;
    // zero means every player was released.
    int alive = 0;
};
class StandInOutput : public ISoundOutput {
public:
    explicit StandInOutput(FilePlayers& p) : FPlayers(p) { ++FPlayers.alive; }
    ~StandInOutput() override { --FPlayers.alive; }
    bool Usable() override { return true; }
    void Play(const QString& file) override
    {
        FPlayers.played << file;
        // Kept so a test can check that a file from a background run was played on the main
        // thread.
        FPlayers.playThread = QThread::currentThread();
    }
    void Beep() override {}

private:
    // A reference, so the FilePlayers must outlive every output made from it.
    FilePlayers& FPlayers;
};

class SoundTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Built-in sounds now land in sounds.played; TearDown restores the fixture's own host
        // before the base tears down.
        SetMainHost(&sounds);
        sounds.SetActivePanel(panel.get());
        // Every output the sound action asks for comes from this lambda, so each is counted in
        // players and no audio device is opened.
        TActionSound::SetOutputFactory([this] { return std::make_unique<StandInOutput>(players); });
    }
    void TearDown() override
    {
        // Cleared before the base TearDown, so no later test gets outputs that refer to this
        // fixture's players.
        TActionSound::SetOutputFactory(nullptr);
        SetMainHost(&host);
        DeviceTest::TearDown();
    }
    // No check on the cast: the name must be a Sound action of the loaded app, or the dereference
    // fails.
    TActionSound& sound(const QString& name) { return *dynamic_cast<TActionSound*>(panel->FindAction(name)); }
    // A sound file in the app's sounds folder; its path.
    static QString writeSound(const QString& name)
    {
        QFile f(GetAppDataPath("Sounds") + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
        return f.fileName();
    }
    SoundHost sounds;
    FilePlayers players;
};

TEST_F(SoundTest, BuiltInSoundsGoThroughTheMainWindow)
{
    // Six sound actions run but only four names are expected. In order, S0 gives Ok, S1 Done, S2
    // Error and S3 Warning, while Speech and Other send nothing to the host.
    load(AppBuilder()
             .screen("One")
             .action("Wait", "Scripted")
             .action("S0", "Sound")
             .action("S1", "Sound", {P(28, "1")})
             .action("S2", "Sound", {P(28, "2")})
             .action("S3", "Sound", {P(28, "3")})
             .action("Speech", "Sound", {P(28, "4"), P(247, "hello")})
             .action("Other", "Sound", {P(28, "9")}));
    // Every kind answers faNext, even those that play nothing, so the run goes on.
    for (const char* name : {"S0", "S1", "S2", "S3", "Speech", "Other"})
        EXPECT_EQ(sound(name).Execute(false), faNext) << name;
    EXPECT_EQ(sounds.played, (QStringList{"Ok", "Done", "Error", "Warning"}));

    // A background run hands the sound to the main thread.
    sounds.played.clear();
    // Execute(true) is the background form: the sound is posted, so nothing is heard until
    // processEvents turns the loop.
    sound("S2").Execute(true);
    EXPECT_TRUE(sounds.played.isEmpty());
    processEvents();
    EXPECT_EQ(sounds.played, QStringList{"Error"});

    QStringList info;
    // GetDebuginfo appends, so both actions' lines end up in one list in call order.
    sound("S3").GetDebuginfo(info);
    sound("Speech").GetDebuginfo(info);
    EXPECT_EQ(info, (QStringList{"Warning", "Text to speach: hello"}));
}

TEST_F(SoundTest, AFileIsPlayedFromTheSoundsFolderAndARecordingFreesThePlayer)
{
    // Written before load so the file is in the sounds folder when Play looks for it.
    const QString beep = writeSound("beep.wav");
    load(AppBuilder()
             .screen("One")
             .action("Wait", "Scripted")
             .action("Target", "Scripted")
             .action("Play", "Sound", {P(28, "5"), P(247, "beep.wav")})
             .action("Missing", "Sound", {P(28, "5"), P(247, "none.wav")})
             .action("Rec", "Sound", {P(249, "1"), P(247, "memo"), P(248, "Target")}));
    // Missing names a file not in the folder. After both runs only beep was played and exactly one
    // output is alive.
    sound("Missing").Execute(false);
    sound("Play").Execute(false);
    EXPECT_EQ(players.played, QStringList{beep});
    EXPECT_EQ(players.alive, 1);

    // Clicks Stop as soon as the record form shows, so its modal run returns at once.
    messages.answerForm([](QDialog& d) {
        dynamic_cast<TRecordForm&>(d).btnStop->click();
        return d.result();
    });
    sound("Rec").Execute(false);
    // Recording releases the player Play held, so alive falls from one to zero.
    EXPECT_EQ(players.alive, 0) << "a recording releases every media player";
}

TEST_F(SoundTest, AFileOfABackgroundRunIsPlayedOnTheMainThread)
{
    const QString beep = writeSound("beep.wav");
    load(AppBuilder()
             .screen("One")
             .action("Wait", "Scripted")
             .screen("Background")
             .action("Play", "Sound", {P(28, "5"), P(247, "beep.wav")}));
    // Collects warnings about objects used across threads during the run; none are expected.
    CrossThreadWarnings warnings;
    // An empty string means the background run ended without an error.
    EXPECT_EQ(RunInBackground(*panel, "Background"), "");
    EXPECT_EQ(players.played, QStringList{beep});
    EXPECT_EQ(players.playThread, qApp->thread());
    EXPECT_EQ(warnings.texts(), QStringList{});
}

TEST_F(SoundTest, ARecordingWithoutAMicrophoneSaysSoAndNamesNoFile)
{
    // With a real input device the form would start recording, so this case only runs where there
    // is none.
    if (!QMediaDevices::defaultAudioInput().isNull()) GTEST_SKIP() << "this machine has an audio input";
    load(AppBuilder()
             .screen("One")
             .action("Wait", "Scripted")
             .action("Target", "Scripted")
             .action("Rec", "Sound", {P(249, "1"), P(247, "memo"), P(248, "Target")}));
    // A file from an earlier recording of the same name; the action must delete it even though
    // nothing new is recorded.
    QFile old(GetAppDataPath("Capture") + "memo.avi");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    QString shown;
    messages.answerForm([&](QDialog& d) {
        auto& form = dynamic_cast<TRecordForm&>(d);
        shown = form.lblInfo->text();
        EXPECT_FALSE(form.HasMic());
        // Without a microphone the button reads Close, not Stop recording.
        EXPECT_EQ(form.btnStop->text(), "Close");
        form.btnStop->click();
        return form.result();
    });
    EXPECT_EQ(sound("Rec").Execute(false), faNext);
    EXPECT_EQ(shown, "Audio capturing divice not available");
    EXPECT_FALSE(old.exists()) << "an earlier recording of the name is removed first";
    // No file was made, so the target gets an empty value rather than a path.
    EXPECT_EQ(Scripted(*panel, "Target")->Value, "");
}

TEST_F(SoundTest, RecordingNamesAreBareNamesAndNeedTheMainThread)
{
    load(AppBuilder()
             .screen("One")
             .action("Wait", "Scripted")
             .action("Name", "Scripted")
             .action("Rec", "Sound", {P(249, "1"), P(246, "1"), P(143, "Name"), P(248, "Name")}));
    const struct {
        const char* name;
        const char* error;
    } cases[] = {{"", "No file name"}, {"../memo", "../memo.avi"}, {"a/b", "a/b.avi"}};
    for (const auto& c : cases) {
        messages.clear();
        Scripted(*panel, "Name")->Value = c.name;
        EXPECT_EQ(sound("Rec").Execute(false), faNext);
        ASSERT_EQ(messages.count(), 1) << c.name;
        EXPECT_TRUE(messages.last().text.contains(c.error)) << messages.last().text.toStdString();
    }
    // No queued answer was used, so no record form opened for any bad name.
    EXPECT_EQ(messages.pendingAnswers(), 0);
    Scripted(*panel, "Name")->Value = "memo";
    messages.clear();
    // A background run opens no form and captures no message; it only leaves an error text that
    // mentions the background.
    sound("Rec").Execute(true);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(GetLastErrorText().contains("background")) << "no window opens in a background run";
}

namespace {

// A microphone that writes its file only a turn of the event loop after it was asked to
// stop, as a real recorder finishes its file, under the name it chooses.
class StandInRecorder : public IAudioRecorder {
public:
    QString suffix;     // added to the name asked for
    QString failWith;   // an error at the start
    bool HasInput() const override { return true; }
    void SetOutputFile(const QString& path) override { FPath = path; }
    // Emits Failed at once when failWith is set; otherwise starting does nothing, because the file
    // is only written after Stop.
    void Start() override
    {
        if (!failWith.isEmpty()) emit Failed(failWith);
    }
    void Stop() override
    {
        // A zero-delay timer makes Stopped arrive after Stop returns, so the form must wait for
        // the signal rather than close on the click.
        QTimer::singleShot(0, this, [this] {
            if (failWith.isEmpty()) {
                // No file is written after a failed start, so nothing is handed over.
                QFile f(ActualFile());
                if (f.open(QIODevice::WriteOnly)) f.write("RIFF");
            }
            emit Stopped();
        });
    }
    // The path asked for plus suffix; for example memo.avi with .m4a gives memo.avi.m4a.
    QString ActualFile() const override { return FPath + suffix; }

private:
    QString FPath;
};

}  // namespace

TEST_F(SoundTest, ARecordingHandsOverTheRecordersFileOnceItHasStopped)
{
    load(AppBuilder()
             .screen("One")
             .action("Wait", "Scripted")
             .action("Target", "Scripted")
             .action("Rec", "Sound", {P(249, "1"), P(247, "memo"), P(248, "Target")}));
    const struct {
        const char* what;
        QString suffix, failWith, handedOver, error;
    } cases[] = {
        {"the file asked for", "", "", "memo.avi", ""},
        {"the recorder's own name", ".m4a", "", "memo.avi.m4a", ""},
        {"a recorder error", "", "no encoder", "", "Recording failed: no encoder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        Scripted(*panel, "Target")->Value.clear();
        SetAudioRecorderFactory([&] {
            auto r = std::make_unique<StandInRecorder>();
            r->suffix = c.suffix;
            r->failWith = c.failWith;
            return r;
        });
        // Starts true, so a form callback that never reached the check fails the test.
        bool closedBeforeStopped = true;
        QString caption;
        messages.answerForm([&](QDialog& d) {
            auto& form = dynamic_cast<TRecordForm&>(d);
            // Showing the form is what starts the recording, so Stop has a recording to stop.
            form.show();  // as the modal run does: the recording starts
            caption = form.btnStop->text();
            form.btnStop->click();
            // Read right after the click while Stopped is still queued; an accepted result here
            // would mean the form closed too early.
            closedBeforeStopped = form.result() == QDialog::Accepted;
            // Turns the event loop until Stopped arrives and the form accepts.
            WaitUntil([&] { return form.result() == QDialog::Accepted; });
            return form.result();
        });
        EXPECT_EQ(sound("Rec").Execute(false), faNext);
        SetAudioRecorderFactory(nullptr);
        EXPECT_EQ(caption, "Stop recording");
        EXPECT_FALSE(closedBeforeStopped) << "the window waits for the recorder";
        // The target gets the bare name of the file the recorder ended with, or nothing when the
        // recorder failed.
        EXPECT_EQ(Scripted(*panel, "Target")->Value, c.handedOver);
        if (c.error.isEmpty()) {
            EXPECT_EQ(messages.count(TCaptureKind::ckError), 0);
        } else {
            ASSERT_EQ(messages.count(TCaptureKind::ckError), 1);
            EXPECT_TRUE(messages.last().text.contains(c.error)) << messages.last().text.toStdString();
        }
    }
}

TEST_F(SoundTest, TheQtRecorderWritesTheContainerItsFileNameNames)
{
    TQtAudioRecorder recorder;
    // The format follows the file's extension whatever its case; a name with no extension gives
    // UnspecifiedFormat.
    for (const auto& [file, format] : {std::pair{"memo.WAV", QMediaFormat::Wave}, {"memo", QMediaFormat::UnspecifiedFormat},
                                       {"memo.avi", QMediaFormat::AVI}}) {
        recorder.SetOutputFile(GetAppDataPath("Capture") + file);
        EXPECT_EQ(recorder.Format(), QMediaFormat::fileFormatName(format)) << file;
    }
    // ActualFile is the last path set, memo.avi, with nothing added.
    EXPECT_EQ(recorder.ActualFile(), GetAppDataPath("Capture") + "memo.avi");
    // Stopping a recorder that never started ends at once.
    bool stopped = false;
    QObject::connect(&recorder, &IAudioRecorder::Stopped, [&] { stopped = true; });
    // WaitUntil turns the event loop, so Stopped is seen whether it is emitted inside Stop or
    // queued after it.
    recorder.Stop();
    EXPECT_TRUE(WaitUntil([&] { return stopped; }));
}
