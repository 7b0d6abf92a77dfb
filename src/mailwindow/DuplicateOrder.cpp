/*
 * Looks for traces of an order that was stored before, and leaves such a trace when one is saved.
 * signs asks mailSaved about the mail and sameSale about the buyer's registrations, and warning
 * turns the hits into lines of text. record writes the rows that mailSaved looks for later. All
 * state is in the tables; the object holds only a reference to the data module, which must outlive
 * it.
 */
#include "mailwindow/DuplicateOrder.h"

#include "datamodule/DataMod.h"
#include "store/Schema.h"
#include "store/meDBISAMTable.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

DuplicateOrder::DuplicateOrder(TDataModule1& dm) : m_dm(dm) {}

bool DuplicateOrder::mailSaved(const MergedOrder& order, Sign sign) const
{
    const QString file = Schema::committedMailsTable().def.fileName;
    // Message-ID has its own branch; any other sign is looked up by account and server ID. A
    // missing ID answers false, since record may store rows with one of the two IDs empty and
    // these would match each other.
    if (sign == Sign::SameMessageId) {
        const QString messageId = order.messageId.trimmed();
        if (messageId.isEmpty())
            return false;
        return !TmeDBISAMTable::openCursor(m_dm.database(), file, u"MessageID"_s, {messageId})->eof();
    }
    if (order.uniqueId.isEmpty())
        return false;
    // The cursor holds just this key, so being at the end right after opening means no such mail.
    // The same server ID under another account does not match.
    return !TmeDBISAMTable::openCursor(m_dm.database(), file, u"ServerMail"_s, {order.popNum, order.uniqueId})->eof();
}

bool DuplicateOrder::sameSale(const MergedOrder& order) const
{
    const QString address = order.EMail.trimmed();
    const QString product = order.productId.trimmed();
    if (address.isEmpty() || product.isEmpty() || !order.dateBought.isValid())
        return false;
    // The buyers with the address by its index (which ignores letter case), then each one's registrations of the
    // product by theirs.
    auto users = TmeDBISAMTable::openCursor(m_dm.database(), u"Users.DAT"_s, u"EmailIndex"_s, {address});
    // Several buyers can share an address, so each is checked until one registration fits.
    for (users->first(); !users->eof(); users->next()) {
        const int userNum = users->fieldByName(u"UserNum"_s).asInteger();
        auto registrations =
            TmeDBISAMTable::openCursor(m_dm.database(), u"Registrations.DAT"_s, u"UserProductID"_s, {userNum, product});
        // toDate drops a time of day, so only the calendar day counts. An unset DateBought gives
        // an invalid date, which never equals the valid one required above.
        for (registrations->first(); !registrations->eof(); registrations->next())
            if (registrations->fieldByName(u"DateBought"_s).value().toDate() == order.dateBought)
                return true;
    }
    return false;
}

QList<DuplicateOrder::Sign> DuplicateOrder::signs(const MergedOrder& order) const
{
    QList<Sign> found;
    // The order here is the order of the lines in the warning.
    for (Sign sign : {Sign::SameMessageId, Sign::SameServerMail})
        if (mailSaved(order, sign))
            found << sign;
    if (sameSale(order))
        found << Sign::SameSale;
    return found;
}

QString DuplicateOrder::text(Sign sign, const MergedOrder& order) const
{
    switch (sign) {
    case Sign::SameMessageId:
        return u"This mail was saved as an order before (a mail with the same Message-ID)."_s;
    case Sign::SameServerMail:
        return u"This mail was saved as an order before (the same mail of the same account)."_s;
    case Sign::SameSale:
        // All three values go in with one arg call, so a "%1" inside an address or product is left
        // as it is.
        return u"%1 already has a registration of %2 bought on %3."_s.arg(
            order.EMail.trimmed(), order.productId.trimmed(), m_dm.formats().shortDateText(order.dateBought));
    }
    return {};
}

QString DuplicateOrder::warning(const MergedOrder& order) const
{
    QStringList lines;
    for (Sign sign : signs(order))
        lines << text(sign, order);
    return lines.join(u'\n');
}

QString DuplicateOrder::question(const QString& warning)
{
    return u"This order may have been saved before:\n%1\nSave it anyway?"_s.arg(warning);
}

void DuplicateOrder::record(const MergedOrder& order, int regNum, int upgradeNum) const
{
    const QString messageId = order.messageId.trimmed();
    if (messageId.isEmpty() && order.uniqueId.isEmpty())
        return;
    // Limited to the mail's own key, which the new record has: the table is never read whole.
    auto mails = messageId.isEmpty()
                     ? TmeDBISAMTable::openCursor(m_dm.database(), Schema::committedMailsTable().def.fileName,
                                                  u"ServerMail"_s, {order.popNum, order.uniqueId})
                     : TmeDBISAMTable::openCursor(m_dm.database(), Schema::committedMailsTable().def.fileName,
                                                  u"MessageID"_s, {messageId.left(250)});
    mails->insert();
    try {
        mails->setValue(u"MessageID"_s, messageId.left(250));
        mails->setValue(u"PopNum"_s, order.popNum);
        mails->setValue(u"UniqueID"_s, order.uniqueId);
        mails->setValue(u"Committed"_s, QDateTime::currentDateTime());
        // A number of 0 or less means there is none and is stored as null.
        mails->setValue(u"RegNum"_s, regNum > 0 ? QVariant(regNum) : QVariant());
        mails->setValue(u"UpgradeNum"_s, upgradeNum > 0 ? QVariant(upgradeNum) : QVariant());
        mails->post();
    } catch (...) {
        // Takes the cursor out of its insert, then passes the error on so that the caller learns
        // that the mail was not recorded.
        mails->cancel();
        throw;
    }
}
