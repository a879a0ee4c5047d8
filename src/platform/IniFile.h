#pragma once

#include <QString>
#include <QStringList>
#include <QList>
#include <QPair>

// A plain INI file: "[Section]" headers and "key=value" lines, no escaping, no list values.
// Section and key names compare without regard to case, as on the original platform.
// Changes are kept in memory until save(); the destructor does not write.
class TIniFile {
public:
    explicit TIniFile(QString fileName);

    const QString& fileName() const { return FFileName; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    double ReadFloat(const QString& section, const QString& key, double def) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSection(const QString& section) const;  // the keys, in file order
    QStringList ReadSections() const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

    // Writes the file (creating its folder); false when it cannot be written.
    bool save() const;

private:
    struct Section {
        QString name;
        QList<QPair<QString, QString>> values;
    };
    const Section* find(const QString& section) const;
    Section& findOrAdd(const QString& section);

    QString FFileName;
    QList<Section> FSections;
};
