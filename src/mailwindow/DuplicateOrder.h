#pragma once

#include "mailwindow/MergedOrder.h"

#include <QList>
#include <QString>

class TDataModule1;

// Signs that a reviewed order was stored before, for the review to show and to ask about before it saves:
// the mail it came from was saved as a sale already (its Message-ID, or its account and the server's ID of it,
// are in the committed mails table, which outlives the mail itself), or a customer with the review's e-mail
// address (letter case ignored) has a registration of the product bought on the same day. Index look-ups
// only: the check costs the same over a million registrations as over ten.
class DuplicateOrder
{
public:
    enum class Sign
    {
        SameMessageId,  // a mail with this Message-ID was saved as a sale
        SameServerMail, // this account's mail with this server ID was saved as a sale
        SameSale        // the buyer's address has this product bought that day
    };

    explicit DuplicateOrder(TDataModule1& dm);

    QList<Sign> signs(const MergedOrder& order) const;
    // One plain sentence per sign, for the review; empty when the order looks new.
    QString warning(const MergedOrder& order) const;
    QString text(Sign sign, const MergedOrder& order) const;
    // The question "&Save" asks before writing an order with a warning.
    static QString question(const QString& warning);

    // Remembers the order's mail as saved; called inside the commit's transaction, so a rollback forgets it.
    // Nothing for an order that came from no stored mail.
    void record(const MergedOrder& order, int regNum, int upgradeNum) const;

private:
    bool mailSaved(const MergedOrder& order, Sign sign) const;
    bool sameSale(const MergedOrder& order) const;

    TDataModule1& m_dm;
};
