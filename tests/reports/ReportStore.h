#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <random>

class StoreDatabase;

// The records a totals report reads, kept as plain values so a test can add them up on its own, and written
// into a real store. Money is in ten-thousandths.
struct ReportStore
{
    struct Currency
    {
        int num;
        QString name, symbol, decimal, grouping;
    };
    struct Product
    {
        QString num, name;
    };
    struct Fee
    {
        int num;
        QString description;
    };
    struct Id
    {
        int num;
        QString productNum, registrationId;
        bool fraud = false;
    };
    struct Sale
    {
        int num = 0;
        QString productId; // registrations
        int regNum = 0;    // upgrades
        int quantity = 1;
        qint64 net = 0, fee = 0, tax = 0;
        int feeNum = 0; // 0: none
        int currency = 1;
        bool fraud = false;
        QDate date;
        int idNum = 0;
    };

    QList<Currency> currencies; // the five seeded ones are already in a fresh store; these are added
    QList<Product> products;
    QList<Fee> fees;
    QList<Id> ids;
    QList<Sale> registrations;
    QList<Sale> upgrades;

    // Writes the records in one transaction (the seeded currencies stay).
    void writeTo(StoreDatabase& database) const;

    // A store from a seed: four currencies in use (one added, with its own symbols), one number that names no
    // currency, fee records, sales and upgrades around the edges of January 2026, fraud marks on sales and on
    // IDs, an ID used only by an upgrade, a product without sales and one matched only without regard to case.
    static ReportStore generate(unsigned seed, int productCount, int saleCount);
};

// How the test prints amounts, written apart from the program: the symbols of a currency record and the
// symbol placement of the locale the program runs under.
struct MoneyStyle
{
    enum Placement
    {
        SymbolFirst,
        SymbolBlankLast
    };
    Placement placement = SymbolFirst;
    QString text(qint64 units, const ReportStore::Currency* currency) const;
};

// The lines each report must print, as the non-empty cells of each line, computed with plain loops over the
// records.
struct ExpectedReports
{
    const ReportStore& store;
    MoneyStyle style;
    int homeCurrency;
    QDate from, to; // null: open
    QString shortDateFormat;

    QList<QStringList> totals() const;
    QList<QStringList> fraud() const;
    QList<QStringList> taxFees() const;

private:
    bool inRange(const QDate& d) const;
    const ReportStore::Currency* currency(int num) const;
    QString currencyName(int num) const;
    const ReportStore::Sale* registration(int regNum) const;
};

// The wanted Currency records of the seeded store.
QList<ReportStore::Currency> seededCurrencies();
