#include "library/Base64ReplyFile.h"

#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"

namespace {

// Base64 characters decoded at a time: a multiple of 4, so each piece decodes on its own.
constexpr qsizetype DecodeAt = 64 * 1024;

bool IsBase64(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

TBase64ReplyFile::TBase64ReplyFile(const QString& target) : FTarget(target) {}

bool TBase64ReplyFile::open(OpenMode mode)
{
    if (isOpen()) close();
    FRest.clear();
    FPending.clear();
    FDepth = 0;
    FInString = FEscape = FExpectKey = FIsKey = FInData = false;
    FKey.clear();
    FUnicode = FCode = 0;
    // A link under the target's name is replaced, not followed onto the file it leads to.
    if (!RemoveSymLink(FTarget)) {
        setErrorString(QStringLiteral("Cannot remove the link ") + FTarget);
        return false;
    }
    // A file left from an earlier attempt is thrown away unwritten.
    FFile = std::make_unique<QSaveFile>(FTarget);
    if (!FFile->open(QIODevice::WriteOnly)) {
        setErrorString(FFile->errorString());
        return false;
    }
    return QIODevice::open(mode | QIODevice::Unbuffered);
}

qint64 TBase64ReplyFile::writeData(const char* data, qint64 len)
{
    for (qint64 i = 0; i < len; ++i) Take(data[i]);
    // Only the file goes to disk: the rest of the reply is held, and bounded as any reply is.
    if (FRest.size() > Pelmora::MaxReply) {
        setErrorString(QStringLiteral("The reply without its file is larger than the %1 bytes allowed.")
                           .arg(Pelmora::MaxReply.load()));
        return -1;
    }
    if (FPending.size() >= DecodeAt && !Decode(false)) return -1;
    return len;
}

// One character of the reply: routed by where it stands in the JSON text.
void TBase64ReplyFile::Take(char c)
{
    if (FInData) {
        TakeData(c);
        return;
    }
    FRest.append(c);
    if (FInString) {
        if (FEscape) {
            FEscape = false;
        } else if (c == '\\') {
            FEscape = true;
        } else if (c == '"') {
            FInString = false;
            return;
        }
        if (FIsKey && FKey.size() < 8) FKey.append(c);
        return;
    }
    switch (c) {
    case '{':
    case '[':
        ++FDepth;
        FExpectKey = FDepth == 1 && c == '{';
        break;
    case '}':
    case ']':
        --FDepth;
        break;
    case ',':
        if (FDepth == 1) FExpectKey = true;
        break;
    case ':':
        if (FDepth == 1) FExpectKey = false;
        break;
    case '"':
        FInString = true;
        FIsKey = FDepth == 1 && FExpectKey;
        if (FIsKey) {
            FKey.clear();
        } else if (FDepth == 1 && FKey == "data") {
            // A later "data" takes the place of an earlier one, as the JSON reader does.
            FInData = true;
            FPending.clear();
            if (!FFile->resize(0) || !FFile->seek(0)) setErrorString(FFile->errorString());
        }
        break;
    default:
        break;
    }
}

// One character of the text of "data": escapes undone, Base64 kept for decoding.
void TBase64ReplyFile::TakeData(char c)
{
    if (FUnicode > 0) {
        FCode = FCode * 16 + HexValue(c);
        if (--FUnicode == 0 && FCode < 0x80 && IsBase64(char(FCode))) FPending.append(char(FCode));
        return;
    }
    if (FEscape) {
        FEscape = false;
        if (c == 'u') {
            FUnicode = 4;
            FCode = 0;
        } else if (c == '/') {
            FPending.append(c);
        }
        return;
    }
    if (c == '\\') {
        FEscape = true;
    } else if (c == '"') {
        FInData = FInString = false;
        FRest.append(c);
    } else if (IsBase64(c)) {
        FPending.append(c);
    }
}

// Decodes the pending characters (all of them, or the whole groups of 4 up to DecodeAt's
// multiples) into the file.
bool TBase64ReplyFile::Decode(bool all)
{
    const qsizetype n = all ? FPending.size() : FPending.size() - FPending.size() % DecodeAt;
    if (n == 0) return true;
    const QByteArray bytes = QByteArray::fromBase64(QByteArrayView(FPending).first(n).toByteArray());
    FPending.remove(0, n);
    if (FFile->write(bytes) == bytes.size()) return true;
    setErrorString(FFile->errorString());
    return false;
}

QString TBase64ReplyFile::Rest() const
{
    QByteArrayView text(FRest);
    if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
    return QString::fromUtf8(text);
}

void TBase64ReplyFile::Commit()
{
    if (!FFile) throw EPathError("Cannot write " + FTarget + ": nothing was received");
    if (!Decode(true) || !FFile->commit()) throw EPathError("Cannot write " + FTarget + ": " + FFile->errorString());
    close();
}
