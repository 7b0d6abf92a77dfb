#include "mailout/MailHtml.h"

#include <QTextDocument>

namespace {
// A document that refuses every outside resource (images, style sheets) an HTML mail names.
class OfflineDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};
} // namespace

namespace MailHtml {
QString toFormattedText(const QString& html)
{
    OfflineDocument document;
    document.setHtml(html);
    return document.toHtml();
}

QString toPlainText(const QString& html)
{
    OfflineDocument document;
    document.setHtml(html);
    // Images stand as object replacement characters in the plain text.
    return document.toPlainText().remove(QChar::ObjectReplacementCharacter);
}
} // namespace MailHtml
