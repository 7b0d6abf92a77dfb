#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An INI file held in memory: sections and keys compared without regard to letter case, values kept
// as text, the order of sections and keys kept as read or added. Nothing reaches the disk until save().
class IniFile
{
public:
    IniFile() = default;
    explicit IniFile(const QString& fileName) : m_fileName(fileName) {}

    const QString& fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    // Reads the file, replacing what is held. A missing file reads as empty and counts as success.
    bool load();
    // Writes everything held, replacing the file in one step. False with errorString() on failure.
    bool save();
    const QString& errorString() const { return m_error; }

    // Reads "Key=Value" text as load() does (lines ending in LF or CR LF; ';' and '#' lines are comments).
    void parse(const QString& text);
    QString toText() const;

    bool hasSection(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    QString readString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    // A decimal number (a leading '$' or "0x" marks hexadecimal); anything else reads as the default.
    qint64 readInteger(const QString& section, const QString& key, qint64 defaultValue) const;
    // Stored as 1 or 0; any other number reads as true, text that is no number as the default.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, qint64 value);
    void writeBool(const QString& section, const QString& key, bool value);

    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

private:
    struct Entry
    {
        QString key;
        QString value;
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };

    const Section* findSection(const QString& name) const;
    Section& sectionForWrite(const QString& name);
    static const Entry* findEntry(const Section& section, const QString& key);

    QString m_fileName;
    QList<Section> m_sections;
    QString m_error;
};
