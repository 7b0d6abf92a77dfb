/*
 * Stores a mail as a bug or a request through the data module's shared cursor for that table. save
 * looks up the sender among the users, fills a new record and posts it, and returns either the new
 * number with no text or 0 with an error text.
 */
#include "mailwindow/MailIssue.h"

#include "customers/SaleRules.h"
#include "datamodule/DataMod.h"
#include "store/CursorMemory.h"
#include "store/meDBISAMTable.h"

namespace MailIssue {

Outcome save(TDataModule1& dm, TmeDBISAMTable& mail, const Choice& choice)
{
    TmeDBISAMTable& issues = choice.kind == Kind::Bug ? *dm.BugTable : *dm.RequestsTable;
    // The cursor is shared, so an edit already open on it is left alone and reported.
    if (issues.isEditing())
        return {0, SaleRules::editingText()};
    const QString address = mail.value(QStringLiteral("SenderAddress")).toString().trimmed();
    std::optional<int> userNum;
    if (!address.isEmpty()) {
        auto users =
            TmeDBISAMTable::openCursor(dm.database(), QStringLiteral("Users.DAT"), QStringLiteral("EmailIndex"));
        if (users->findKey({address}))
            userNum = users->fieldByName(QStringLiteral("UserNum")).asInteger();
    }
    // The main cursor carries the tracker's defaults for a new record; it goes back to where it stood.
    CursorMemory memory(issues);
    issues.insert();
    try {
        issues.setValue(QStringLiteral("ProductIndex"), choice.productIndex);
        if (choice.kind == Kind::Bug)
            issues.setValue(QStringLiteral("AffectedVersion"),
                            choice.affectedVersion ? QVariant(*choice.affectedVersion) : QVariant());
        issues.setValue(QStringLiteral("Description"), mail.value(QStringLiteral("Subject")).toString().left(150));
        issues.setValue(QStringLiteral("Text"), mail.value(QStringLiteral("Body")));
        issues.setValue(QStringLiteral("Attachments"), mail.value(QStringLiteral("Attachments")));
        // A known sender is linked by number; otherwise the name and address are kept as text.
        if (userNum) {
            issues.setValue(QStringLiteral("UserNum"), *userNum);
        } else {
            issues.setValue(QStringLiteral("UserName"), mail.value(QStringLiteral("Sender")));
            issues.setValue(QStringLiteral("Email"), address);
        }
        // A refused post becomes an exception, so both kinds of failure share the cancel below.
        if (!dm.savePost(issues))
            throw StoreError(StoreErrorCode::Engine, QStringLiteral("The record was not stored"));
    } catch (const std::exception& error) {
        if (issues.isEditing())
            dm.saveCancel(issues);
        return {0, SaleRules::storeErrorText(error)};
    }
    // The number is read before memory is destroyed, while the cursor is still on the new record.
    return {issues.fieldByName(QStringLiteral("IssueNum")).asInteger(), {}};
}

} // namespace MailIssue
