#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Prints chosen records one to a page, the way the mail lists print their selected mails: a plain-text heading,
// then the record's text.
class RecordPrinter
{
public:
    struct Page
    {
        QString heading;
        QString text;
        // Formatted text goes in as HTML; anything else as plain text.
        bool formatted = true;
    };

    // Asks "Print Record?" (or "Print Selected Records?" for more than one), then for the printer, then prints a
    // page for every id pageFor gives one for (it returns nothing for a record that is gone). With pdfPath set
    // the pages go to that PDF file instead of a printer, without a dialog, which is what tests use.
    // Returns false when the user declined or cancelled.
    static bool print(QWidget* parent, const QList<qint64>& ids, const QString& pdfPath,
                      const std::function<std::optional<Page>(qint64 id)>& pageFor);
};
