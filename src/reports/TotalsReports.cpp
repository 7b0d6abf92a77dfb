/*
 * Builds three totals reports from the store, giving each line both as printed cells and as CSV
 * values. The sales and the fee reports share one path: two queries sum registrations and
 * upgrades, the rows are added up under productKey() and currency (the fee report also splits by
 * fee), and a walk over the product list writes the lines and collects the totals. Amounts of
 * different currencies are never added together. The fraud report instead reads the marked IDs one
 * by one in product order and closes each product with its count.
 */
#include "reports/TotalsReports.h"

#include "base/DisplayFormats.h"
#include "base/Money.h"
#include "store/CaseFolding.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"

#include <QHash>
#include <QMap>
#include <QSet>

namespace {

QString blank()
{
    return QString();
}

// The currencies of the store by number, and how an amount of each is printed.
class Currencies
{
public:
    // Reads the table once up front, so the lookups below run no query and see the currencies as
    // they were when the report began.
    Currencies(StoreDatabase& database, const DisplayFormats& formats) : m_formats(formats)
    {
        SqliteStatement st(database.connection(),
                           QStringLiteral("SELECT CurrencyNum, Name, Symbol, DecimalSymbol, GroupingSymbol "
                                          "FROM Currency ORDER BY CurrencyNum"));
        while (st.step())
            m_known.insert(int(st.int64(0)), {st.text(1), {st.text(2), st.text(3), st.text(4)}});
    }

    QString name(int number) const
    {
        const auto it = m_known.constFind(number);
        return it != m_known.cend() ? it->name : QStringLiteral("Currency #%1").arg(number);
    }
    // In the currency's own symbols; a number that names no currency gets plain decimals.
    QString money(Money amount, int number) const
    {
        const auto it = m_known.constFind(number);
        return it != m_known.cend() ? m_formats.moneyText(amount, it->symbols, true) : amount.toPlainText(2);
    }

private:
    struct Info
    {
        QString name;
        CurrencySymbols symbols;
    };
    const DisplayFormats& m_formats;
    QMap<int, Info> m_known;
};

struct Product
{
    QString number;
    QString name;
};

// Products in product-number order.
QList<Product> readProducts(StoreDatabase& database)
{
    QList<Product> products;
    SqliteStatement st(database.connection(),
                       QStringLiteral("SELECT ProductNum, ProductName FROM Products ORDER BY ProductNum COLLATE %1")
                           .arg(CaseFolding::collationName()));
    while (st.step())
        products.append({st.text(0), st.text(1)});
    return products;
}

// Product numbers are matched as the store's case-insensitive indexes match them.
QString productKey(const QString& productNum)
{
    // Every key stored in or looked up from a per-product hash must be folded here: "ab-1" and
    // "AB-1" then share one entry, where the raw texts would split a product's figures.
    return productNum.toCaseFolded();
}

// "AND DateBought >= ?" and its like for the ends that are set; the dates are bound, never pasted.
struct RangeCondition
{
    // The values stand in the order of the question marks in sql, since they are bound by
    // position.
    QString sql;
    QStringList values;
};

// A range with only a start gives " AND DateBought >= ?" and one value; a range open at both ends
// gives an empty text and no values. Both ends are included, and ISO dates sort as text in date
// order. A row with a null date fails either comparison, so it counts only when both ends are
// open.
RangeCondition rangeCondition(const DateRange& range, const QString& column)
{
    RangeCondition c;
    if (range.hasFrom()) {
        c.sql += QStringLiteral(" AND %1 >= ?").arg(column);
        c.values << range.from.toString(Qt::ISODate);
    }
    if (range.hasTo()) {
        c.sql += QStringLiteral(" AND %1 <= ?").arg(column);
        c.values << range.to.toString(Qt::ISODate);
    }
    return c;
}

SqliteStatement prepared(StoreDatabase& database, const QString& sql, const RangeCondition& range)
{
    SqliteStatement st(database.connection(), sql);
    // SQLite numbers its parameters from 1. The range's question marks must be the only ones in
    // the statement, or the dates would be bound to the wrong places.
    for (int i = 0; i < range.values.size(); ++i)
        st.bindText(i + 1, range.values.at(i));
    return st;
}

int currencyOf(const SqliteStatement& st, int column)
{
    // A null currency is filed under 0. SQL groups null and 0 apart, so two rows may reach the
    // same entry, and callers have to add to it, not assign.
    return st.isNull(column) ? 0 : int(st.int64(column));
}

Money moneyOf(const SqliteStatement& st, int column)
{
    // SUM gives null when every summed value is null; that reads as zero here.
    return Money::fromUnits(st.isNull(column) ? 0 : st.int64(column));
}

QString count(qint64 n)
{
    return QString::number(n);
}

// ---- Total Product Registrations ----

struct SaleFigures
{
    qint64 registered = 0;
    Money regIncome;
    qint64 upgraded = 0;
    Money upgIncome;

    // One positive figure is enough: 1 registered with no income counts, while 0 registered with
    // an income of -5 and no upgrades does not.
    bool aboveZero() const { return registered > 0 || regIncome > Money() || upgraded > 0 || upgIncome > Money(); }
    SaleFigures& operator+=(const SaleFigures& o)
    {
        registered += o.registered;
        regIncome += o.regIncome;
        upgraded += o.upgraded;
        upgIncome += o.upgIncome;
        return *this;
    }
};

using FiguresByCurrency = QMap<int, SaleFigures>;

// The cells carry amounts with the currency's symbols, while the CSV has plain figures and names
// the currency in a column of its own. The style also picks the word in the first CSV column, so
// giving a line another style changes its label in the file as well.
ReportLine figuresLine(ReportLine::Style style, const QString& label, const QString& product, const QString& currency,
                       const SaleFigures& f, int currencyNum, const Currencies& currencies)
{
    ReportLine line;
    line.style = style;
    line.cells = {label, count(f.registered), currencies.money(f.regIncome, currencyNum), count(f.upgraded),
                  currencies.money(f.upgIncome, currencyNum)};
    const QString kind = style == ReportLine::Summary  ? QStringLiteral("total")
                         : style == ReportLine::Detail ? QStringLiteral("currency")
                                                       : QStringLiteral("product");
    line.csv = {kind,
                product,
                currency,
                count(f.registered),
                f.regIncome.toPlainText(),
                count(f.upgraded),
                f.upgIncome.toPlainText()};
    return line;
}

// ---- Total Tax and Fees ----

struct FeeFigures
{
    qint64 transactions = 0;
    Money fees;
    Money taxes;

    // Transactions do not count here: a group of 3 whose fees and taxes both sum to zero or less
    // is left out.
    bool aboveZero() const { return fees > Money() || taxes > Money(); }
    FeeFigures& operator+=(const FeeFigures& o)
    {
        transactions += o.transactions;
        fees += o.fees;
        taxes += o.taxes;
        return *this;
    }
};

} // namespace

namespace TotalsReports {

QString productRegistrationsName()
{
    return QStringLiteral("Total Product Registrations");
}

QString fraudulentRegistrationsName()
{
    return QStringLiteral("Fraudulent Registrations");
}

QString taxAndFeesName()
{
    return QStringLiteral("Total Tax and Fees on Product Registrations");
}

namespace {

ReportLines header(const QString& name, const DisplayFormats& formats, const ReportRequest& request)
{
    ReportLines report;
    report.company = request.company;
    report.rangePhrase = formats.dateRangePhrase(request.range.from, request.range.to, request.today);
    report.name = name;
    return report;
}

} // namespace

ReportLines productRegistrations(StoreDatabase& database, const DisplayFormats& formats, const ReportRequest& request)
{
    ReportLines report = header(productRegistrationsName(), formats, request);
    report.columns = {{QStringLiteral("Product Name"), 2.8, false},
                      {QStringLiteral("# Registered"), 1.7, true},
                      {QStringLiteral("Reg Income"), 2, true},
                      {QStringLiteral("# Upgraded"), 1.7, true},
                      {QStringLiteral("Upg Income"), 2, true}};
    report.csvHeader = {QStringLiteral("Line"),       QStringLiteral("Product"),   QStringLiteral("Currency"),
                        QStringLiteral("Registered"), QStringLiteral("RegIncome"), QStringLiteral("Upgraded"),
                        QStringLiteral("UpgIncome")};

    const Currencies currencies(database, formats);
    // Product key, then currency number. Two queries fill it, so a product with upgrades only
    // still gets an entry, with its registered figures at zero.
    QHash<QString, FiguresByCurrency> byProduct;

    const RangeCondition regRange = rangeCondition(request.range, QStringLiteral("DateBought"));
    SqliteStatement regs = prepared(database,
                                    QStringLiteral("SELECT ProductID, Currency, SUM(Quantity), SUM(NetIncome) "
                                                   "FROM Registrations WHERE coalesce(Fraud, 0) = 0%1 "
                                                   "GROUP BY ProductID, Currency")
                                        .arg(regRange.sql),
                                    regRange);
    while (regs.step()) {
        SaleFigures& f = byProduct[productKey(regs.text(0))][currencyOf(regs, 1)];
        f.registered += regs.int64(2);
        f.regIncome += moneyOf(regs, 3);
    }

    // An upgrade counts under its registration's product, by its own date and fraud mark.
    const RangeCondition upgRange = rangeCondition(request.range, QStringLiteral("u.DateBought"));
    SqliteStatement upgs = prepared(database,
                                    QStringLiteral("SELECT r.ProductID, u.Currency, SUM(u.Quantity), SUM(u.NetIncome) "
                                                   "FROM Upgrades u JOIN Registrations r ON r.RegNum = u.RegNum "
                                                   "WHERE coalesce(u.Fraud, 0) = 0%1 "
                                                   "GROUP BY r.ProductID, u.Currency")
                                        .arg(upgRange.sql),
                                    upgRange);
    while (upgs.step()) {
        SaleFigures& f = byProduct[productKey(upgs.text(0))][currencyOf(upgs, 1)];
        f.upgraded += upgs.int64(2);
        f.upgIncome += moneyOf(upgs, 3);
    }

    const int home = request.defaultCurrency;
    FiguresByCurrency totals;
    for (const Product& product : readProducts(database)) {
        // A product without sales gives an empty map, and its line in the home currency still
        // prints, with zeros. The product list drives the loop: sales under a number that is not
        // in it appear in neither the lines nor the totals.
        const FiguresByCurrency figures = byProduct.value(productKey(product.number));
        report.lines << figuresLine(ReportLine::Plain, product.name, product.name, currencies.name(home),
                                    figures.value(home), home, currencies);
        for (auto it = figures.cbegin(); it != figures.cend(); ++it) {
            // Added before the test below, because the home currency and groups not above zero get
            // no detail line but still belong in the totals. With home 1 and sales in 1 and 2, the
            // product prints a plain line for 1 and a detail line for 2, and both reach the
            // totals.
            totals[it.key()] += it.value();
            if (it.key() == home || !it.value().aboveZero())
                continue;
            report.lines << figuresLine(ReportLine::Detail, currencies.name(it.key()), product.name,
                                        currencies.name(it.key()), it.value(), it.key(), currencies);
        }
    }

    // Reads totals, so it may be called only once the product loop is done. A currency without an
    // entry gives zeros, which lets the home totals print even when nothing was sold.
    const auto totalsLine = [&](int currency) {
        const QString label = QStringLiteral("%1 Totals").arg(currencies.name(currency));
        return figuresLine(ReportLine::Summary, label, QString(), currencies.name(currency), totals.value(currency),
                           currency, currencies);
    };
    report.lines << totalsLine(home);
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        if (it.key() != home && it.value().aboveZero())
            report.lines << totalsLine(it.key());
    return report;
}

// Lists the marked IDs that have a sale in the range, with a count after each product and one at
// the end. Two IDs of one product and one of another give: name and ID, blank and ID, Total 2,
// name and ID, Total 1, All Totals 3.
ReportLines fraudulentRegistrations(StoreDatabase& database, const DisplayFormats& formats,
                                    const ReportRequest& request)
{
    ReportLines report = header(fraudulentRegistrationsName(), formats, request);
    report.columns = {{QStringLiteral("Product Name"), 3.5, false},
                      {QStringLiteral("Registration #"), 3.5, false},
                      {QStringLiteral("Date Bought"), 1.6, false}};
    report.csvHeader = {QStringLiteral("Line"), QStringLiteral("Product"), QStringLiteral("RegistrationID"),
                        QStringLiteral("DateBought"), QStringLiteral("Count")};

    QHash<QString, QString> productNames;
    for (const Product& product : readProducts(database))
        productNames.insert(productKey(product.number), product.name);

    // Each fraud-marked ID's registration, else the first upgrade carrying it; both found through the
    // ProductIDNum indexes. A found sale without a date reads as an empty text, no sale as null. The IDs are read
    // in table order and sorted: walking the product-number index would visit every ID to find the few marked.
    SqliteStatement ids(
        database.connection(),
        QStringLiteral("SELECT i.ProductNum, i.RegistrationID, "
                       "(SELECT coalesce(r.DateBought, '') FROM Registrations r WHERE r.ProductIDNum = i.ProductIDNum "
                       "ORDER BY r.RegNum LIMIT 1), "
                       "(SELECT coalesce(u.DateBought, '') FROM Upgrades u WHERE u.ProductIDNum = i.ProductIDNum "
                       "ORDER BY u.UpgradeNum LIMIT 1) "
                       "FROM ProductIDs i NOT INDEXED WHERE coalesce(i.Fraud, 0) <> 0 "
                       "ORDER BY i.ProductNum COLLATE %1, i.ProductIDNum")
            .arg(CaseFolding::collationName()));

    QString currentProduct;
    bool anyProduct = false;
    qint64 productLines = 0;
    qint64 allLines = 0;
    // Writes the count of the product just finished and resets it. It must run before
    // currentProduct changes, since it takes the name from there. With no lines counted it does
    // nothing, which covers the first ID and an empty result.
    const auto closeProduct = [&]() {
        if (productLines == 0)
            return;
        ReportLine total;
        total.style = ReportLine::Summary;
        total.cells = {QStringLiteral("Total"), count(productLines), blank()};
        total.csv = {QStringLiteral("total"), productNames.value(currentProduct, currentProduct), QString(), QString(),
                     count(productLines)};
        report.lines << total;
        productLines = 0;
    };
    while (ids.step()) {
        QDate bought;
        // The registration wins over the upgrade even when it has no date: its text is then empty,
        // not null, and gives an invalid date. An ID with neither sale is skipped.
        if (!ids.isNull(2))
            bought = QDate::fromString(ids.text(2), Qt::ISODate);
        else if (!ids.isNull(3))
            bought = QDate::fromString(ids.text(3), Qt::ISODate);
        else
            continue;
        // Tested here and not in SQL, as the date may come from either column. Skipping before the
        // product check keeps a product whose IDs all fall outside the range from getting a line
        // or a total.
        if (!request.range.contains(bought))
            continue;
        const QString key = productKey(ids.text(0));
        // Relies on the query's order: the IDs of one product must arrive together, or it would
        // get several headings and totals.
        if (!anyProduct || key != currentProduct) {
            closeProduct();
            currentProduct = key;
            anyProduct = true;
        }
        const QString name = productNames.value(key, ids.text(0));
        ReportLine line;
        line.cells = {productLines == 0 ? name : QString(), ids.text(1),
                      bought.isValid() ? formats.shortDateText(bought) : QString()};
        line.csv = {QStringLiteral("id"), name, ids.text(1),
                    bought.isValid() ? bought.toString(Qt::ISODate) : QString(), QString()};
        report.lines << line;
        ++productLines;
        ++allLines;
    }
    closeProduct();

    ReportLine all;
    all.style = ReportLine::Summary;
    all.cells = {QStringLiteral("All Totals"), count(allLines), blank()};
    all.csv = {QStringLiteral("all"), QString(), QString(), QString(), count(allLines)};
    report.lines << all;
    return report;
}

ReportLines taxAndFees(StoreDatabase& database, const DisplayFormats& formats, const ReportRequest& request)
{
    ReportLines report = header(taxAndFeesName(), formats, request);
    report.columns = {{QStringLiteral("Product"), 2.2, false},  {QStringLiteral("# Transactions"), 2.0, true},
                      {QStringLiteral("Fees"), 1.6, true},      {QStringLiteral("Taxes"), 1.6, true},
                      {QStringLiteral("Currency"), 1.8, false}, {QStringLiteral("Fee Description"), 2.4, false}};
    report.csvHeader = {QStringLiteral("Line"),          QStringLiteral("Product"), QStringLiteral("Transactions"),
                        QStringLiteral("Fees"),          QStringLiteral("Taxes"),   QStringLiteral("Currency"),
                        QStringLiteral("FeeDescription")};

    const Currencies currencies(database, formats);
    QMap<int, QString> feeDescriptions;
    {
        SqliteStatement st(database.connection(),
                           QStringLiteral("SELECT FeeIDNum, Description FROM Fees ORDER BY FeeIDNum"));
        while (st.step())
            feeDescriptions.insert(int(st.int64(0)), st.text(1));
    }
    const auto feeDescription = [&](int fee) {
        const auto it = feeDescriptions.constFind(fee);
        return it != feeDescriptions.cend() ? *it : QStringLiteral("Fee #%1").arg(fee);
    };

    // Per product: (fee record, currency) -> figures, both in number order.
    QHash<QString, QMap<std::pair<int, int>, FeeFigures>> byProduct;
    // Both queries must select in this order: product, fee, currency, quantity, fees, taxes.
    // Registrations and upgrades go to the same entries, so the report does not tell them apart.
    const auto add = [&](SqliteStatement& st) {
        while (st.step()) {
            FeeFigures& f = byProduct[productKey(st.text(0))][{int(st.int64(1)), currencyOf(st, 2)}];
            f.transactions += st.int64(3);
            f.fees += moneyOf(st, 4);
            f.taxes += moneyOf(st, 5);
        }
    };
    // %1 is the table prefix, replaced in all four places by one arg() call, with nothing or with
    // "u.". A null fee number or amount fails its comparison, so a row needs a fee number of 1 or
    // more and at least one amount above zero.
    const QString counted = QStringLiteral("coalesce(%1Fraud, 0) = 0 AND %1FeeNum >= 1 AND "
                                           "(%1FeeAmount > 0 OR %1TaxAmount > 0)");
    const RangeCondition regRange = rangeCondition(request.range, QStringLiteral("DateBought"));
    SqliteStatement regs = prepared(database,
                                    QStringLiteral("SELECT ProductID, FeeNum, Currency, SUM(Quantity), SUM(FeeAmount), "
                                                   "SUM(TaxAmount) FROM Registrations WHERE %1%2 "
                                                   "GROUP BY ProductID, FeeNum, Currency")
                                        .arg(counted.arg(QString()), regRange.sql),
                                    regRange);
    add(regs);
    const RangeCondition upgRange = rangeCondition(request.range, QStringLiteral("u.DateBought"));
    SqliteStatement upgs =
        prepared(database,
                 QStringLiteral("SELECT r.ProductID, u.FeeNum, u.Currency, SUM(u.Quantity), SUM(u.FeeAmount), "
                                "SUM(u.TaxAmount) FROM Upgrades u JOIN Registrations r ON r.RegNum = u.RegNum "
                                "WHERE %1%2 GROUP BY r.ProductID, u.FeeNum, u.Currency")
                     .arg(counted.arg(QStringLiteral("u.")), upgRange.sql),
                 upgRange);
    add(upgs);

    QMap<int, FeeFigures> totals;
    bool anyPrinted = false;
    for (const Product& product : readProducts(database)) {
        const auto pairs = byProduct.value(productKey(product.number));
        // Totals are per currency, over all fees: 5.00 under fee 1 and 3.00 under fee 2 in the
        // same currency become one total of 8.00. They are summed before the test below, so groups
        // that print no line are still included.
        for (auto it = pairs.cbegin(); it != pairs.cend(); ++it)
            totals[it.key().second] += it.value();
        // Leaves out the title of a product that would have no lines under it; none_of is also
        // true for a product without any fees.
        if (std::none_of(pairs.cbegin(), pairs.cend(), [](const FeeFigures& f) { return f.aboveZero(); }))
            continue;
        anyPrinted = true;
        ReportLine title;
        // With text in the first cell only, the painter lets the name run across the whole page
        // width.
        title.cells = {product.name, QString(), QString(), QString(), QString(), QString()};
        title.csv = {QStringLiteral("product"), product.name, QString(), QString(), QString(), QString(), QString()};
        report.lines << title;
        for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
            const FeeFigures& f = it.value();
            if (!f.aboveZero())
                continue;
            const auto [fee, currency] = it.key();
            ReportLine line;
            line.style = ReportLine::Detail;
            line.cells = {QString(),
                          count(f.transactions),
                          currencies.money(f.fees, currency),
                          currencies.money(f.taxes, currency),
                          currencies.name(currency),
                          feeDescription(fee)};
            line.csv = {QStringLiteral("fee"), product.name,          count(f.transactions),
                        f.fees.toPlainText(),  f.taxes.toPlainText(), currencies.name(currency),
                        feeDescription(fee)};
            report.lines << line;
        }
    }

    // Every group was at zero or below here, so the totals are too, and returning before the
    // totals loop leaves nothing out.
    if (!anyPrinted) {
        ReportLine message;
        message.style = ReportLine::Message;
        message.cells = {NoFeesMessage};
        message.csv = {QStringLiteral("message"), NoFeesMessage, QString(), QString(), QString(), QString(), QString()};
        report.lines << message;
        return report;
    }
    bool first = true;
    // One line per currency, in number order. The word "Totals" stands on the first line printed,
    // which need not be the first entry of the map.
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        const FeeFigures& f = it.value();
        if (!f.aboveZero())
            continue;
        ReportLine line;
        line.style = ReportLine::Summary;
        line.cells = {
            first ? QStringLiteral("Totals") : QString(), count(f.transactions),     currencies.money(f.fees, it.key()),
            currencies.money(f.taxes, it.key()),          currencies.name(it.key()), QString()};
        line.csv = {
            QStringLiteral("total"),   QString(), count(f.transactions), f.fees.toPlainText(), f.taxes.toPlainText(),
            currencies.name(it.key()), QString()};
        report.lines << line;
        first = false;
    }
    return report;
}

} // namespace TotalsReports
