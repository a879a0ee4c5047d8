/*
 * Tests the on-screen keyboard. It covers how built-in and file layouts place keys, that captions
 * fit, typing into line edits and plain text edits, shift and page switching, press handling, and
 * how bad layout files are refused with one message and a fall-back to the built-in layout. The
 * fixture owns a 480 by 640 host holding a line edit, a plain text edit and the keyboard. show
 * loads a layout from the app's Keyboards folder and binds an editor; tap presses the key found by
 * its token. MessageCapture collects the messages the keyboard raises so tests can count them.
 */
#include "window/PelmoraKeyboards.h"
#include "library/PelmoraUtilsPaths.h"
#include "support/KeyboardTaps.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>

// The keyboard on a 480 x 640 client area, in its bottom third, serving a line edit.
class KeyboardTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        host.resize(480, 640);
        edit = new QLineEdit(&host);
        memo = new QPlainTextEdit(&host);
        keyboard = new TCustomKeyboard(&host);
        // 640 / 3 = 213 high, with its bottom on the host's bottom edge; this is the 213 in the
        // geometry comments below.
        keyboard->setGeometry(0, 640 - 640 / 3, 480, 640 / 3);
        host.show();
        folder = GetAppDataPath("Keyboards");
    }

    void show(bool numeric = false, QWidget* editor = nullptr, const QString& language = QString())
    {
        // LoadLayout runs before Init, so each show rebuilds the keys for the given numeric flag
        // and language and then binds the editor, which is the line edit when none is given.
        keyboard->LoadLayout(folder, numeric, language);
        keyboard->Init(editor ? editor : edit, false);
        keyboard->show();
        // Pending events are processed so that geometry and visibility are settled before any
        // check.
        QApplication::processEvents();
    }
    TKeyboardKey* key(const QString& token) const
    {
        TKeyboardKey* k = keyboard->FindKey(token);
        // A missing token fails the test with its name.
        EXPECT_NE(k, nullptr) << token.toStdString();
        return k;
    }
    static void mouse(QWidget* w, QEvent::Type type, QPoint at) { SendMouse(w, type, at); }
    void tap(const QString& token) { TapKey(*keyboard, token); }
    void writeLayout(const QString& name, const QByteArray& text)
    {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QStringList captions() const
    {
        QStringList out;
        // Image keys have no Label, so their resource name is used as the caption.
        for (TKeyboardKey* k : keyboard->Keys()) out << (k->Label ? k->Label->text() : k->Image->ResourceName);
        return out;
    }

    QWidget host;
    QLineEdit* edit;
    QPlainTextEdit* memo;
    TCustomKeyboard* keyboard;
    QString folder;
    MessageCapture messages;
};

struct KeyGeometry {
    const char* token;
    QRect rect;
};

TEST_F(KeyboardTest, BuiltInLayoutsPlaceTheirKeysByTheKeyWidth)
{
    // 480 / 12 = 40 wide, 213 / 4 rows = 53 high.
    show();
    // FNumKeys is the number of keys per row of the loaded letter layout.
    EXPECT_EQ(keyboard->FNumKeys, 12);
    // A token's trailing number gives its width in tenths of a key, so BACKSPACE20 is 80, ENTER15
    // is 60 and SPACE60 is 240 wide. The second row starts half a key in, at 20.
    const KeyGeometry letters[] = {
        {"qQ", {0, 0, 40, 53}},          {"BACKSPACE20", {400, 0, 80, 53}}, {"aA", {20, 53, 40, 53}},
        {"ENTER15", {420, 53, 60, 53}},  {"SHIFT", {0, 106, 40, 53}},       {"-", {400, 106, 40, 53}},
        {"CLOSE", {0, 159, 40, 53}},     {"123", {80, 159, 40, 53}},        {"SPACE60", {120, 159, 240, 53}},
        {"LEFT", {360, 159, 40, 53}},    {"RIGHT", {400, 159, 40, 53}},
    };
    for (const auto& g : letters) EXPECT_EQ(key(g.token)->geometry(), g.rect) << g.token;
    // Four rows of 11, 11, 12 and 5 keys.
    EXPECT_EQ(keyboard->Keys().size(), 11 + 11 + 12 + 5);
    EXPECT_EQ(captions().mid(0, 3), (QStringList{"q", "w", "e"}));
    EXPECT_EQ(key("ENTER15")->Image->ResourceName, "enter");
    EXPECT_FALSE(key("ENTER15")->Image->pixmap().isNull()) << "the picture comes from the program's resources";

    // On the number page, SPACE30 is 120 wide and BACKSPACE10 is one key wide.
    tap("123");
    const KeyGeometry numbers[] = {
        {"!", {40, 0, 40, 53}},        {"&", {240, 0, 40, 53}},         {"1", {300, 0, 40, 53}},
        {"3", {380, 0, 40, 53}},       {"BACKSPACE10", {440, 0, 40, 53}}, {"ABC", {80, 159, 40, 53}},
        {"SPACE30", {120, 159, 120, 53}}, {"0", {340, 159, 40, 53}},   {"ENTER10", {440, 159, 40, 53}},
    };
    for (const auto& g : numbers) EXPECT_EQ(key(g.token)->geometry(), g.rect) << g.token;

    // The numeric keyboard: 4 keys of 120 per row.
    show(true);
    const KeyGeometry numeric[] = {
        {"7", {0, 0, 120, 53}}, {"BACKSPACE10", {360, 0, 120, 53}}, {"-", {0, 159, 120, 53}}, {"ENTER10", {360, 159, 120, 53}}};
    for (const auto& g : numeric) EXPECT_EQ(key(g.token)->geometry(), g.rect) << g.token;
    // Four rows of 4, 3, 3 and 4 keys.
    EXPECT_EQ(keyboard->Keys().size(), 4 + 3 + 3 + 4);
}

// The keyboard's picture at a size, one page (and shift state) of a layout.
struct CaptionCase {
    const char* name;
    QSize size;
    bool numeric;
    QByteArray file;  // empty: the built-in layout
    QStringList taps;
};

TEST_F(KeyboardTest, EveryCaptionFitsOnItsKeyAtEverySize)
{
    // A layout of 16 keys per row with wide letters such as W and M, so each key is only 240 / 16
    // = 15 pixels wide. Its number page follows the --123 line.
    const QByteArray wide = "16\nWW\tMM\t@@\t%%\tmM\twW\tABC\t123\n--123\n@\tW\tABC\n";
    const CaptionCase cases[] = {
        {"keyboard-letters-240", {240, 106}, false, {}, {}},
        {"keyboard-shift-240", {240, 106}, false, {}, {"SHIFT"}},
        {"keyboard-numbers-240", {240, 106}, false, {}, {"123"}},
        {"keyboard-numeric-240", {240, 106}, true, {}, {}},
        {"keyboard-letters-480", {480, 213}, false, {}, {}},
        {"keyboard-numbers-480", {480, 213}, false, {}, {"123"}},
        {"keyboard-letters-low", {480, 72}, false, {}, {"SHIFT"}},
        {"keyboard-numbers-1024", {1024, 256}, false, {}, {"123"}},
        {"keyboard-numeric-low", {240, 80}, true, {}, {}},
        {"keyboard-file-16-per-row", {240, 106}, false, wide, {}},
        {"keyboard-file-16-per-row-numbers", {240, 106}, false, wide, {"123"}},
    };
    // Captions are drawn in white on darker keys; PixelsNear counts pixels close to this colour.
    const QRgb white = 0xFFFFFFFF;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, so a built-in case never loads the previous case's file.
        QFile::remove(folder + "default.keyboard");
        if (!c.file.isEmpty()) writeLayout("default.keyboard", c.file);
        host.resize(c.size.width(), 640);
        // The keyboard takes the case's size, at the host's top-left corner.
        keyboard->setGeometry(0, 0, c.size.width(), c.size.height());
        show(c.numeric);
        for (const QString& t : c.taps) tap(t);
        QApplication::processEvents();
        const QImage shot = TakeScreenshot(keyboard, c.name);
        for (TKeyboardKey* k : keyboard->Keys()) {
            // Keys without a caption have nothing that could be cut.
            if (!k->Label || k->Label->text().trimmed().isEmpty()) continue;
            SCOPED_TRACE(k->Label->text().toStdString());
            // White ink belongs on the key's face; a cut caption runs into the black around it.
            const QRect key = k->geometry();
            const QRect face = key.adjusted(TCustomKeyboard::KeyGap, TCustomKeyboard::KeyGap, -TCustomKeyboard::KeyGap,
                                            -TCustomKeyboard::KeyGap);
            EXPECT_GT(PixelsNear(shot, face, white, 100), 0) << "the caption shows";
            // The face is the key inset by KeyGap on each side, so equal counts mean no white ink
            // falls in the gap.
            EXPECT_EQ(PixelsNear(shot, key, white, 100), PixelsNear(shot, face, white, 100)) << "the caption is cut";
        }
    }
}

// Keys tapped on an editor with a text, a caret and perhaps a selection.
struct TypingCase {
    const char* name;
    QString text;
    int caret;
    int selectionStart;  // -1: none; otherwise selected from here to the caret
    QStringList taps;
    QString expected;
    int expectedCaret;
};

TEST_F(KeyboardTest, KeysTypeIntoLineEditsAndMemos)
{
    // Backspace deletes the character before the caret even when text is selected, while a typed
    // key replaces the selection. LEFT and RIGHT stop at the ends of the text.
    const TypingCase cases[] = {
        {"a letter", "", 0, -1, {"aA"}, "a", 1},
        {"shift types the capital once", "", 0, -1, {"SHIFT", "aA", "aA"}, "Aa", 2},
        {"shift twice is off again", "", 0, -1, {"SHIFT", "SHIFT", "bB"}, "b", 1},
        {"a key without a shift variant", "", 0, -1, {"SHIFT", ","}, ",", 1},
        {"space", "ab", 1, -1, {"SPACE60"}, "a b", 2},
        {"backspace at the start", "abc", 0, -1, {"BACKSPACE20"}, "abc", 0},
        {"backspace at the end", "abc", 3, -1, {"BACKSPACE20"}, "ab", 2},
        {"backspace inside", "abc", 2, -1, {"BACKSPACE20"}, "ac", 1},
        {"backspace ignores the selection", "abcd", 3, 1, {"BACKSPACE20"}, "abd", 2},
        {"typing replaces the selection", "abcd", 3, 1, {"xX"}, "axd", 2},
        {"left then type", "abc", 3, -1, {"LEFT", "xX"}, "abxc", 3},
        {"right at the end stays", "abc", 3, -1, {"RIGHT", "xX"}, "abcx", 4},
        {"left at the start stays", "abc", 0, -1, {"LEFT", "xX"}, "xabc", 1},
        {"the number page types symbols once", "", 0, -1, {"123", "&", "1", "ABC", "zZ"}, "&1z", 3},
        {"the number page's space", "", 0, -1, {"123", "SPACE30", "0"}, " 0", 2},
    };
    // Each case runs once on the line edit and once on the plain text edit, with the same expected
    // text and caret.
    for (QWidget* editor : {static_cast<QWidget*>(edit), static_cast<QWidget*>(memo)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (editor == edit ? " (line edit)" : " (memo)"));
            show(false, editor);
            if (editor == edit) {
                edit->setText(c.text);
                // setSelection anchors at selectionStart and leaves the cursor at the caret.
                if (c.selectionStart >= 0) edit->setSelection(c.selectionStart, c.caret - c.selectionStart);
                else edit->setCursorPosition(c.caret);
            } else {
                memo->setPlainText(c.text);
                QTextCursor cursor = memo->textCursor();
                // The cursor is placed at the anchor first and then moved to the caret with
                // KeepAnchor, which gives the same selection as the line edit.
                cursor.setPosition(c.selectionStart >= 0 ? c.selectionStart : c.caret);
                cursor.setPosition(c.caret, QTextCursor::KeepAnchor);
                memo->setTextCursor(cursor);
            }
            for (const QString& t : c.taps) tap(t);
            if (editor == edit) {
                EXPECT_EQ(edit->text(), c.expected);
                EXPECT_EQ(edit->cursorPosition(), c.expectedCaret);
            } else {
                EXPECT_EQ(memo->toPlainText(), c.expected);
                EXPECT_EQ(memo->textCursor().position(), c.expectedCaret);
            }
            // Shift lasts for one key: it is off after every case, including those that tapped
            // SHIFT once.
            EXPECT_FALSE(keyboard->FShift);
        }
    }
}

TEST_F(KeyboardTest, EditorsThatTakeNoInputAreLeftAlone)
{
    show();
    edit->setText("ab");
    // A read-only editor ignores both typing and backspace.
    edit->setReadOnly(true);
    tap("xX");
    tap("BACKSPACE20");
    EXPECT_EQ(edit->text(), "ab");
    QWidget other(&host);
    show(false, &other);
    tap("xX");  // an editor of another kind: nothing happens, nothing breaks
    // The keyboard still holds the editor it was given.
    EXPECT_EQ(keyboard->Editor(), &other);
}

TEST_F(KeyboardTest, ShiftShowsTheShiftedCharactersAndColoursTheShiftKeys)
{
    show();
    const QColor plain = QColor::fromRgba(TCustomKeyboard::KeyColor);
    const QColor lit = QColor::fromRgba(TCustomKeyboard::PressedColor);
    tap("SHIFT");
    EXPECT_TRUE(keyboard->FShift);
    EXPECT_EQ(key("qQ")->Label->text(), "Q");
    EXPECT_EQ(key(",")->Label->text(), ",");
    int litShiftKeys = 0;
    for (TKeyboardKey* k : keyboard->Keys())
        if (k->Kind == TKeyboardKey::kShift && k->Color() == lit) ++litShiftKeys;
    // Both shift keys light up together.
    EXPECT_EQ(litShiftKeys, 2);
    tap("qQ");
    EXPECT_EQ(edit->text(), "Q");
    // After one letter, the captions return to lower case and the shift keys to the plain colour.
    EXPECT_EQ(key("qQ")->Label->text(), "q");
    EXPECT_EQ(key("qQ")->Color(), plain);
    EXPECT_EQ(keyboard->FindKey("SHIFT")->Color(), plain);
}

TEST_F(KeyboardTest, APressOnlyCountsWhenItIsReleasedOnTheSameKey)
{
    show();
    TKeyboardKey* a = key("aA");
    mouse(a, QEvent::MouseButtonPress, a->rect().center());
    // A press paints the key in the pressed colour at once.
    EXPECT_EQ(a->Color(), QColor::fromRgba(TCustomKeyboard::PressedColor));
    // Dragged off the key: released elsewhere, nothing typed.
    mouse(a, QEvent::MouseButtonRelease, a->rect().center() + QPoint(0, 200));
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(a->Color(), QColor::fromRgba(TCustomKeyboard::KeyColor));

    // Leaving the key after the press: the release does nothing.
    mouse(a, QEvent::MouseButtonPress, a->rect().center());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(a, &leave);
    // The release is at the centre, but the Leave before it has already cancelled the press.
    mouse(a, QEvent::MouseButtonRelease, a->rect().center());
    EXPECT_EQ(edit->text(), "");

    tap("LEFT");
    // After a tap or a Leave, LEFT and 123 return to the dark key colour rather than the plain
    // one.
    EXPECT_EQ(key("LEFT")->Color(), QColor::fromRgba(TCustomKeyboard::DarkKeyColor));
    QApplication::sendEvent(key("123"), &leave);
    EXPECT_EQ(key("123")->Color(), QColor::fromRgba(TCustomKeyboard::DarkKeyColor));
}

TEST_F(KeyboardTest, PageKeysAreFreedOnlyAtTheNextSwitch)
{
    show();
    QPointer<TKeyboardKey> letter = key("qQ");
    QPointer<TKeyboardKey> toNumbers = key("123");
    tap("123");
    EXPECT_TRUE(keyboard->NumberPage());
    ASSERT_TRUE(letter);  // hidden, not freed: its own page key is still in its handler
    EXPECT_FALSE(letter->isVisible());
    ASSERT_TRUE(toNumbers);
    tap("ABC");
    EXPECT_FALSE(keyboard->NumberPage());
    // The letter page's keys are freed only now, at the switch back; QPointer turns null once they
    // are deleted.
    EXPECT_FALSE(letter);
    EXPECT_FALSE(toNumbers);
    EXPECT_TRUE(key("qQ")->isVisible());
}

TEST_F(KeyboardTest, EnterHandsTheEditorOverAndCloseHides)
{
    QList<QWidget*> finished;
    // OnEnter receives the editor that Init bound.
    keyboard->OnEnter = [&](QWidget* editor) { finished << editor; };
    show();
    tap("ENTER15");
    EXPECT_EQ(finished, (QList<QWidget*>{edit}));
    tap("CLOSE");
    EXPECT_FALSE(keyboard->isVisible());
}

TEST_F(KeyboardTest, LayoutFilesOfTheAppReplaceTheBuiltInOnes)
{
    // A text layout of 10 keys per row with its own number page, named by the language.
    writeLayout("DE.Keyboard", "10\r\nqQ\twW\tSHIFT\r\nCLOSE\t123\r\n--123\r\n1\t2\tABC\r\n");
    show(false, nullptr, "de");
    EXPECT_EQ(keyboard->FNumKeys, 10);
    // FKeys holds the letter rows as tab-separated tokens, FNums holds the rows after --123, and
    // the CRLF endings are stripped.
    EXPECT_EQ(keyboard->FKeys, (QStringList{"qQ\twW\tSHIFT", "CLOSE\t123"}));
    EXPECT_EQ(keyboard->FNums, (QStringList{"1\t2\tABC"}));
    EXPECT_EQ(key("wW")->geometry(), QRect(48, 0, 48, 107));  // 480 / 10 = 48; 213 / 2 rows
    tap("123");
    EXPECT_EQ(captions(), (QStringList{"1", "2", "ABC"}));
    // A single number row fills the whole 213 height.
    EXPECT_EQ(key("1")->geometry(), QRect(0, 0, 48, 213));

    // "default.keyboard" serves any other language; a language that is a path is only a name.
    writeLayout("default.keyboard", "3\naA\tbB\n");
    QDir().mkpath(folder + "sub");
    writeLayout("sub/evil.keyboard", "2\nxX\n");
    // No language reaches the sub folder, whether it uses forward or back slashes; each one falls
    // back to default.keyboard.
    for (const QString language : {"fr", "", "sub/evil", "../keyboards/sub/evil", "..\\sub\\evil"}) {
        SCOPED_TRACE(language.toStdString());
        show(false, nullptr, language);
        EXPECT_EQ(keyboard->FNumKeys, 3);
        EXPECT_EQ(captions(), (QStringList{"a", "b"}));
    }
    // The numeric keyboard has its own file; every row is one page.
    writeLayout("NUM.keyboard", "2\n1\t2\n--123\n3\t4\n");
    show(true);
    // In the numeric file, --123 stays in FKeys as an ordinary row.
    EXPECT_EQ(keyboard->FKeys, (QStringList{"1\t2", "--123", "3\t4"}));
    // None of these files raised a message.
    EXPECT_TRUE(messages.messages().isEmpty());
}

TEST_F(KeyboardTest, ABadLayoutFileIsReportedOnceAndTheBuiltInOneIsUsed)
{
    struct BadFile {
        const char* name;
        QByteArray text;
    };
    const BadFile files[] = {
        {"first line is no number", "ten\nqQ\twW\n"},
        {"no keys per row", "0\nqQ\n"},
        {"empty file", ""},
        {"one line only", "12\n"},
        {"only a number page", "12\n--123\n1\t2\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        messages.clear();
        QFile::remove(folder + "default.keyboard");
        // A new keyboard for each file, so its single report is counted afresh.
        keyboard->deleteLater();
        keyboard = new TCustomKeyboard(&host);
        keyboard->setGeometry(0, 640 - 640 / 3, 480, 640 / 3);
        writeLayout("default.keyboard", f.text);
        show();
        // Shown twice but reported once.
        show();
        EXPECT_EQ(keyboard->FNumKeys, 12);
        EXPECT_EQ(keyboard->FKeys, TKeyboardLayout::BuiltInText().Keys);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().title, "Error in keyboard layout default.keyboard");
        tap("aA");
        // The fall-back layout types normally; the text builds up across cases, hence endsWith.
        EXPECT_TRUE(edit->text().endsWith("a"));
    }
    // A letter page without a number page reaches the built-in numbers.
    messages.clear();
    // A letter page with a 123 key but no number page of its own.
    writeLayout("default.keyboard", "2\naA\t123\n");
    show();
    tap("123");
    EXPECT_EQ(keyboard->FNums, TKeyboardLayout::BuiltInText().Nums);
    EXPECT_NE(keyboard->FindKey("1"), nullptr);
    // A missing number page is not an error.
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(KeyboardTest, KeySizesAreClampedToTheKeyboardWidth)
{
    // 480 wide, 4 keys per row: one key is 120. A key is never wider than the keyboard, and a
    // row that would run past it is narrowed as a whole: 120 + 480 + 120 into 480.
    writeLayout("default.keyboard", "4\naA\tENTER2000000000\tbB\nSPACE99\tBACKSPACE5\n");
    show();
    // The 720 pixels of the row are scaled by 480 / 720, so 120 becomes 80 and 480 becomes 320.
    EXPECT_EQ(key("aA")->geometry(), QRect(0, 0, 80, 107));
    EXPECT_EQ(key("ENTER2000000000")->geometry(), QRect(80, 0, 320, 107));
    EXPECT_EQ(key("bB")->geometry(), QRect(400, 0, 80, 107));
    // 480 + 60 into 480; two rows of 107 into 213.
    EXPECT_EQ(key("SPACE99")->geometry(), QRect(0, 107, 427, 106));
    EXPECT_EQ(key("BACKSPACE5")->geometry(), QRect(427, 107, 53, 106));
    EXPECT_TRUE(messages.messages().isEmpty());
}

// Whatever its numbers, a layout either puts every key on the keyboard at least a pixel wide
// and high, or is reported as a bad file and the built-in layout serves.
TEST_F(KeyboardTest, EveryKeyOfALayoutLiesOnTheKeyboardOrTheLayoutIsRefused)
{
    // Joins count copies of token with separator, to build long rows or many rows.
    const auto repeated = [](const char* token, int count, const char* separator) {
        QByteArrayList tokens;
        for (int i = 0; i < count; ++i) tokens << token;
        return tokens.join(separator);
    };
    struct Layout {
        const char* name;
        QByteArray text;
        bool refused;
    };
    // Huge, negative or overflowing keys-per-row counts are refused. Absurd, zero or negative key
    // widths and extra offsets are clamped with no message. A row or column of keys that needs
    // more pixels than the keyboard has is refused, while exactly 480 keys in 480 pixels fit.
    const Layout layouts[] = {
        {"100000 keys per row", "100000\naA\tbB\n", true},
        {"2000000000 keys per row", "2000000000\naA\tbB\n", true},
        {"more keys per row than an int holds", "3000000000\naA\n", true},
        {"negative keys per row", "-4\naA\n", true},
        {"a key of 2000000000 tenths", "4\naA\tENTER2000000000\tbB\tSPACE2000000000\tcC\n", false},
        {"a count past an int", "4\naA\tBACKSPACE99999999999\tbB\n", false},
        {"zero and negative counts", "4\nENTER0\tSPACE-20\tBACKSPACE-2147483648\n", false},
        {"offsets past the edge", "2\nOFFSET\tOFFSET\tOFFSET\tNONE\tNONE\taA\n", false},
        {"thirty keys in a row of twelve", "12\n" + repeated("xX", 30, "\t") + "\n", false},
        {"more keys in a row than pixels", "1\n" + repeated("xX", 600, "\t") + "\n", true},
        {"more rows than pixels", "4\n" + repeated("aA", 300, "\n") + "\n", true},
        {"as many keys as pixels", "480\n" + repeated("xX", 480, "\t") + "\n", false},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        messages.clear();
        keyboard->deleteLater();
        keyboard = new TCustomKeyboard(&host);
        keyboard->setGeometry(0, 640 - 640 / 3, 480, 640 / 3);
        writeLayout("default.keyboard", l.text);
        show();
        // A refused layout still leaves the built-in keys, never an empty keyboard.
        ASSERT_FALSE(keyboard->Keys().isEmpty());
        for (TKeyboardKey* k : keyboard->Keys()) {
            // Every key lies inside the keyboard and is at least one pixel wide and high.
            EXPECT_TRUE(keyboard->rect().contains(k->geometry())) << k->Token.toStdString();
            EXPECT_GE(k->width(), 1) << k->Token.toStdString();
            EXPECT_GE(k->height(), 1) << k->Token.toStdString();
        }
        if (l.refused) {
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().title, "Error in keyboard layout default.keyboard");
            EXPECT_EQ(keyboard->FKeys, TKeyboardLayout::BuiltInText().Keys);
            // The built-in layout's 39 keys.
            EXPECT_EQ(keyboard->Keys().size(), 11 + 11 + 12 + 5);
        } else {
            EXPECT_EQ(messages.count(), 0);
            EXPECT_NE(keyboard->FKeys, TKeyboardLayout::BuiltInText().Keys);
        }
    }

    // A number page that does not fit is found when it is shown.
    messages.clear();
    // The letter page fits, so the error only comes when 123 shows a row of 600 keys.
    writeLayout("default.keyboard", "4\naA\t123\n--123\n" + repeated("1", 600, "\t") + "\n");
    show();
    tap("123");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().title, "Error in keyboard layout default.keyboard");
    EXPECT_TRUE(keyboard->NumberPage());
    EXPECT_NE(keyboard->FindKey("BACKSPACE10"), nullptr) << "the built-in number page";
    for (TKeyboardKey* k : keyboard->Keys()) EXPECT_TRUE(keyboard->rect().contains(k->geometry()));
}

// Layout files are read by the rule of every file from outside.
TEST_F(KeyboardTest, LayoutFilesAreUtf8OrWindows1252)
{
    // The same layout of é/É and € in UTF-8, in UTF-8 with a byte-order mark, and in Windows-1252.
    const struct {
        const char* name;
        QByteArray text;
    } files[] = {
        {"UTF-8", "3\n\xC3\xA9\xC3\x89\t\xE2\x82\xAC\n"},
        {"UTF-8 with mark", "\xEF\xBB\xBF" "3\r\n\xC3\xA9\xC3\x89\t\xE2\x82\xAC\r\n"},
        {"Windows-1252", "3\r\n\xE9\xC9\t\x80\r\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        messages.clear();
        writeLayout("default.keyboard", f.text);
        edit->clear();
        show();
        EXPECT_EQ(keyboard->FNumKeys, 3);
        EXPECT_EQ(captions(), (QStringList{"\u00e9", "\u20ac"}));
        // Keys are found by their decoded tokens, so the same Unicode tokens match in every
        // encoding.
        tap("\u00e9\u00c9");
        tap("\u20ac");
        EXPECT_EQ(edit->text(), "\u00e9\u20ac");
        EXPECT_TRUE(messages.messages().isEmpty());
    }
}
