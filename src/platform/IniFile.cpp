/*
 * Loads an INI file into an in-memory list of sections, each holding its key/value pairs in file
 * order, and writes that list back on save(). The constructor parses the file once. After that,
 * every read and write works only on the list, matching section and key names without regard to
 * case by a linear search through find() and findOrAdd(). Typed reads go through ReadString and
 * return the default when the text does not parse. Nothing reaches the disk until save(), which
 * writes the sections in list order through QSaveFile.
 */
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName))
{
    QFile f(FFileName);
    // A missing or unreadable file leaves the list empty: every read returns its default, and
    // save() creates the file.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    Section* current = nullptr;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QString t = line.trimmed();
        // Blank lines and ';' comment lines are not kept, so save() drops them.
        if (t.isEmpty() || t.startsWith(';')) continue;
        if (t.startsWith('[') && t.endsWith(']')) {
            // A header that repeats an earlier one, in any case, continues the first section of
            // that name rather than adding a second one; "[ Main ]" gives the name "Main".
            current = &findOrAdd(t.mid(1, t.size() - 2).trimmed());
            continue;
        }
        // Key lines before the first header belong to no section and are dropped.
        if (!current) continue;
        // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
        const int eq = line.indexOf('=');
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        // The value is not trimmed: spaces after '=' and at the end of the line stay part of it.
        const QString value = line.mid(eq + 1);
        bool replaced = false;
        // A key repeated within a section keeps its first position and spelling, with the last
        // value read.
        for (auto& kv : current->values)
            if (kv.first.compare(key, Qt::CaseInsensitive) == 0) { kv.second = value; replaced = true; break; }
        if (!replaced) current->values.append({key, value});
    }
}

const TIniFile::Section* TIniFile::find(const QString& section) const
{
    for (const auto& s : FSections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

TIniFile::Section& TIniFile::findOrAdd(const QString& section)
{
    for (auto& s : FSections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0) return s;
    // New sections go to the end, so save() writes them after the ones read from the file.
    FSections.append(Section{section, {}});
    // The reference points into FSections and holds only until that list next grows or shrinks.
    return FSections.last();
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    if (const Section* s = find(section))
        for (const auto& kv : s->values)
            if (kv.first.compare(key, Qt::CaseInsensitive) == 0) return kv.second;
    // Only a missing section or key gives def; a key present with an empty value returns the empty
    // string.
    return def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    bool ok = false;
    // A missing key reads as an empty string, which fails toInt, so def is returned; " 42 " gives
    // 42, while "12a" gives def.
    const int v = ReadString(section, key, QString()).trimmed().toInt(&ok);
    return ok ? v : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    // Any nonzero integer is true ("2" gives true, "0" gives false); text that is not an integer,
    // such as "true", gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double def) const
{
    bool ok = false;
    const double v = ReadString(section, key, QString()).trimmed().toDouble(&ok);
    return ok ? v : def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // Writing to a section that is not there creates it at the end of the list.
    Section& s = findOrAdd(section);
    for (auto& kv : s.values)
        if (kv.first.compare(key, Qt::CaseInsensitive) == 0) { kv.second = value; return; }
    // A key that already exists keeps its original spelling and place; only its value changes.
    s.values.append({key, value});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    // Stored as "1" or "0", which ReadBool reads back through ReadInteger.
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const QString& section) const { return find(section) != nullptr; }

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    if (const Section* s = find(section))
        for (const auto& kv : s->values)
            if (kv.first.compare(key, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    QStringList keys;
    if (const Section* s = find(section))
        for (const auto& kv : s->values) keys << kv.first;
    return keys;
}

QStringList TIniFile::ReadSections() const
{
    QStringList names;
    for (const auto& s : FSections) names << s.name;
    return names;
}

void TIniFile::EraseSection(const QString& section)
{
    // Removes the section with all its keys; nothing happens when no section matches.
    for (int i = 0; i < FSections.size(); ++i)
        if (FSections[i].name.compare(section, Qt::CaseInsensitive) == 0) { FSections.removeAt(i); return; }
}

void TIniFile::DeleteKey(const QString& section, const QString& key)
{
    // Deleting from a missing section, or deleting a missing key, does nothing.
    for (auto& s : FSections) {
        if (s.name.compare(section, Qt::CaseInsensitive) != 0) continue;
        for (int i = 0; i < s.values.size(); ++i)
            if (s.values[i].first.compare(key, Qt::CaseInsensitive) == 0) { s.values.removeAt(i); return; }
    }
}

bool TIniFile::save() const
{
    // The folder is made first because QSaveFile cannot open a file in a folder that does not
    // exist; if mkpath fails, open fails and false is returned.
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only at commit(), so a failed
    // save leaves the old file as it was.
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    QTextStream out(&f);
    out.setEncoding(QStringConverter::Utf8);
    for (const auto& s : FSections) {
        out << '[' << s.name << "]\n";
        for (const auto& kv : s.values) out << kv.first << '=' << kv.second << '\n';
        // A blank line separates each section from the next.
        out << '\n';
    }
    out.flush();
    // commit() returns false if any write failed, and the target is then left unchanged.
    return f.commit();
}
