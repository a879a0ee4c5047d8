#pragma once

// The reply of a file request, a JSON object whose "data" holds the file in Base64, taken as
// it arrives (the sink of an HTTP request): "data" is decoded straight into a temporary file
// beside the target, and the rest of the reply is kept with "data" as an empty text. The file
// is never held in memory, whatever its size. A symbolic link under the target's name is
// replaced by the file, never followed.

#include <QByteArray>
#include <QIODevice>
#include <QSaveFile>
#include <QString>
#include <memory>

class TBase64ReplyFile : public QIODevice {
public:
    explicit TBase64ReplyFile(const QString& target);

    // Write only. Every open starts anew, so a request sent again writes from the start.
    bool open(OpenMode mode) override;

    // The reply as JSON text, its top-level "data" text left empty.
    QString Rest() const;
    // Puts the decoded file in place of the target: an old file is replaced only now, in one
    // step. Throws EPathError when it cannot be written.
    void Commit();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    void Take(char c);
    void TakeData(char c);
    bool Decode(bool all);

    QString FTarget;
    std::unique_ptr<QSaveFile> FFile;
    QByteArray FRest;     // the reply without the text of "data"
    QByteArray FPending;  // Base64 characters not decoded yet
    // Where the reader stands in the reply's JSON.
    int FDepth = 0;
    bool FInString = false;
    bool FEscape = false;
    bool FExpectKey = false;  // the next text of the top-level object is a member name
    bool FIsKey = false;      // the text being read is a top-level member name
    bool FInData = false;     // the text being read is the value of "data"
    QByteArray FKey;          // the member name being read, or the last one read
    int FUnicode = 0;         // hex digits of a \u escape still to come
    int FCode = 0;
};
