/*
 * Parses INI text into an ordered list of sections, each with its own ordered list of entries, and
 * answers reads and edits by searching that list from the front. load() feeds parse() and save()
 * writes what toText() builds; since only sections and entries are held, comment lines and blank
 * lines of a file are gone after a load and a save. The typed readers and writers all pass through
 * readString() and writeString(), so a number or a boolean lives in memory as text and is
 * converted on each read.
 */
#include "base/IniFile.h"

#include <QFile>
#include <QSaveFile>

namespace {
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

bool IniFile::load()
{
    // The old contents go before the file is touched, so a load that fails leaves the object
    // empty, not holding its former sections.
    m_sections.clear();
    m_error.clear();
    QFile file(m_fileName);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    parse(QString::fromUtf8(file.readAll()));
    return true;
}

bool IniFile::save()
{
    m_error.clear();
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        return false;
    }
    const QByteArray bytes = toText().toUtf8();
    // QSaveFile writes to a temporary file and commit() renames it over the target; after a short
    // write or a failed commit the previous file is still there.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        m_error = file.errorString();
        return false;
    }
    return true;
}

void IniFile::parse(const QString& text)
{
    m_sections.clear();
    QString content = text;
    // A byte order mark is not white space, so trimming would keep it and the first "[Name]" line
    // would not be seen as a section.
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    // Points into m_sections. An append may move the elements, but the only append here is inside
    // sectionForWrite(), whose result is assigned to this pointer at once.
    Section* current = nullptr;
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        // Trimming also takes off the CR left over when a CR LF text is split at LF.
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A header that repeats a section, in whatever letter case, continues the first one:
            // its keys join that section and the first spelling of the name stays.
            current = &sectionForWrite(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        if (!current)
            continue; // a key before any section has nowhere to go
        // Only the first '=' splits, so "Path=a=b" gives key "Path" and value "a=b". A line
        // without '=' becomes a key with an empty value and is written back as "key=".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
        if (key.isEmpty())
            continue;
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        // The first occurrence of a key wins, as readers of INI files expect.
        if (!findEntry(*current, key))
            current->entries.append({key, value});
    }
}

QString IniFile::toText() const
{
    QString text;
    for (const Section& section : m_sections) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QLatin1Char('[') + section.name + QLatin1String("]\n");
        for (const Entry& entry : section.entries)
            text += entry.key + QLatin1Char('=') + entry.value + QLatin1Char('\n');
    }
    return text;
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    for (const Section& section : m_sections)
        if (sameName(section.name, name))
            return &section;
    return nullptr;
}

// Finds the section or adds it at the end. The reference points into m_sections, so it must not be
// used after another section is added or removed.
IniFile::Section& IniFile::sectionForWrite(const QString& name)
{
    for (Section& section : m_sections)
        if (sameName(section.name, name))
            return section;
    m_sections.append({name, {}});
    return m_sections.last();
}

const IniFile::Entry* IniFile::findEntry(const Section& section, const QString& key)
{
    for (const Entry& entry : section.entries)
        if (sameName(entry.key, key))
            return &entry;
    return nullptr;
}

bool IniFile::hasSection(const QString& section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    return s && findEntry(*s, key);
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section& section : m_sections)
        names.append(section.name);
    return names;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList names;
    if (const Section* s = findSection(section))
        for (const Entry& entry : s->entries)
            names.append(entry.key);
    return names;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Section* s = findSection(section);
    const Entry* e = s ? findEntry(*s, key) : nullptr;
    // The default stands in only for an absent key; a key stored with an empty value returns that
    // empty value.
    return e ? e->value : defaultValue;
}

qint64 IniFile::readInteger(const QString& section, const QString& key, qint64 defaultValue) const
{
    // An absent key and an empty value both arrive here as empty text, and both give the default.
    const QString text = readString(section, key).trimmed();
    if (text.isEmpty())
        return defaultValue;
    bool ok = false;
    qint64 value = 0;
    // "$1F" and "0x1F" both read as 31. The prefix must come first: "-0x1F" goes to the decimal
    // branch and fails there.
    if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toLongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toLongLong(&ok, 16);
    else
        value = text.toLongLong(&ok, 10);
    // ok is also false for a number too large for 64 bits, so that reads as the default too.
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& text)
{
    // A line break inside a value would end it early and turn the rest into a key of its own.
    QString value = text;
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    Section& s = sectionForWrite(section);
    // A known key is changed in place and keeps its position and its spelling; a new key goes to
    // the end of the section.
    for (Entry& entry : s.entries) {
        if (sameName(entry.key, key)) {
            entry.value = value;
            return;
        }
    }
    s.entries.append({key, value});
}

void IniFile::writeInteger(const QString& section, const QString& key, qint64 value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    for (Section& s : m_sections) {
        if (sameName(s.name, section)) {
            // Stopping after the first matching section is enough, because sectionForWrite() never
            // adds a second one of the same name. The section stays even when its last key goes.
            s.entries.removeIf([&](const Entry& e) { return sameName(e.key, key); });
            return;
        }
    }
}

void IniFile::eraseSection(const QString& section)
{
    m_sections.removeIf([&](const Section& s) { return sameName(s.name, section); });
}
