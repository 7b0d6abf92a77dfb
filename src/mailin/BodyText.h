#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// The text of a mail body as the parse engine reads it: lines separated by one carriage return,
// positions counted from 0 over the whole text (a line break counts as one character).
class BodyText
{
public:
    struct SearchOptions
    {
        bool caseSensitive = true;
        bool wholeWords = false;
    };
    static constexpr qsizetype NotFound = -1;

    explicit BodyText(QString text);

    const QString& text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }

    qsizetype lineCount() const { return static_cast<qsizetype>(m_lineStarts.size()); }
    // The text of a line without its break; a line at or beyond the count, or below 0, reads empty.
    QStringView line(qsizetype index) const;
    qsizetype lineLength(qsizetype index) const { return line(index).size(); }
    qsizetype lineStart(qsizetype index) const { return m_lineStarts[static_cast<std::size_t>(index)]; }
    // The line holding a position: a line break belongs to the line it ends, the position after
    // the last character to the last line.
    qsizetype lineOf(qsizetype position) const;

    // At most n characters from position on, never beyond the end; empty for n <= 0.
    QString copy(qsizetype position, qsizetype n) const;
    // The characters from..to (to not included), clipped to the text.
    QString slice(qsizetype from, qsizetype to) const { return copy(from, to - from); }

    // The smallest position q >= start where needle occurs wholly inside start .. start + span - 1
    // (clipped to the text), or NotFound. An empty needle is never found.
    qsizetype find(QStringView needle, qsizetype start, qsizetype span, SearchOptions options) const;
    // find() over the rest of the text from start.
    qsizetype findFrom(QStringView needle, qsizetype start, SearchOptions options) const;

private:
    bool isWordCharacterAt(qsizetype position) const;
    const QString& foldedText() const;

    QString m_text;
    std::vector<qsizetype> m_lineStarts;
    mutable QString m_folded; // the text with every character case-folded, made on first use
    mutable bool m_foldedReady = false;
};

// Folds each UTF-16 unit on its own, so positions in the folded text are those of the original.
QString foldCharacters(QStringView text);
