#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class StoreDatabase;

// The recipients of a bulk mailing, worked out from the store by indexed look-ups: picked users, all users,
// the buyers of products, or the buyers of a product whose current or bought version is one of some labels.
// No cursor is moved, so every window's cursor keeps its index, position, range and filter.
class MailingList
{
public:
    enum Mode
    {
        PickUsers = 0,
        AllUsers = 1,
        ByProduct = 2,
        ByCurrVersion = 3,
        ByVersionBought = 4
    };

    struct Request
    {
        int mode = ByProduct;
        QList<qint64> users{};  // UserNum of the picked users, in the order they were picked
        QStringList products{}; // ProductNum of the chosen products, in the order they were chosen
        QString product{};      // the current product (versions modes)
        QStringList versions{}; // the chosen version labels (versions modes)
        bool sendToFrauds = false;
        bool sendToNoSolicits = false;
        QString userOrder{}; // the users list's index, for all users
    };

    explicit MailingList(StoreDatabase& database);

    // The users list's filter while the mailing-list window is open.
    static QString userFilter(bool sendToFrauds, bool sendToNoSolicits);
    // One recipient line, "\"First Last\" <address>". Quotes and angle brackets are left out of the names,
    // so a name can never take the place of the address when the line is read back.
    static QString recipientLine(const QString& firstName, const QString& lastName, const QString& email);

    // One line per recipient, in the order of the request's mode.
    QStringList build(const Request& request);

    // The labels of a product's versions (by ProductIndex), newest first by VersionNum.
    QStringList versionLabels(qint64 productIndex);

private:
    QStringList pickedUsers(const Request& request);
    QStringList allUsers(const Request& request);
    QStringList byProduct(const Request& request);
    QStringList byVersion(const Request& request);
    // The FROM part of the users that pass the filter, and its bound values.
    QString filteredUsers(const Request& request, QVariantList& binds) const;

    StoreDatabase& m_database;
};
