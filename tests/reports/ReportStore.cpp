/*
 * Builds sales records from a seed, writes them into a real store, and works out from the same
 * records the lines that the totals, fraud and tax reports should print. ExpectedReports reads the
 * plain lists and not the store, so its results do not depend on the program's queries. Upgrades
 * name no product of their own and reach one through their registration. Amounts stay in
 * ten-thousandths while they are added up and are rounded to cents only when MoneyStyle turns them
 * into text.
 */
#include "ReportStore.h"

#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"

#include <QMap>
#include <algorithm>
#include <map>

namespace {

using Field = std::pair<const char*, QVariant>;

// Binds each value by its QVariant type: invalid becomes NULL, strings and dates become text, and
// the rest goes in as a 64-bit integer. A new kind of value, such as a double, needs its own
// branch or it is stored as a whole number.
void insert(StoreDatabase& db, const char* table, const QList<Field>& fields)
{
    QStringList names, marks;
    for (const auto& f : fields) {
        names << QString::fromLatin1(f.first);
        marks << QStringLiteral("?");
    }
    SqliteStatement st(db.connection(), QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                            .arg(QString::fromLatin1(table), names.join(u','), marks.join(u',')));
    for (int i = 0; i < fields.size(); ++i) {
        const QVariant& v = fields.at(i).second;
        if (!v.isValid())
            st.bindNull(i + 1);
        else if (v.typeId() == QMetaType::QString)
            st.bindText(i + 1, v.toString());
        else if (v.typeId() == QMetaType::QDate)
            st.bindText(i + 1, v.toDate().toString(Qt::ISODate));
        else
            st.bindInt64(i + 1, v.toLongLong());
    }
    st.step();
}

void insertSale(StoreDatabase& db, const char* table, const char* key, const ReportStore::Sale& s, bool upgrade)
{
    QList<Field> f = {{key, s.num},
                      {"Quantity", s.quantity},
                      {"NetIncome", s.net},
                      {"FeeAmount", s.fee},
                      {"TaxAmount", s.tax},
                      {"FeeNum", s.feeNum ? QVariant(s.feeNum) : QVariant()},
                      {"Currency", s.currency},
                      {"Fraud", s.fraud ? 1 : 0},
                      {"DateBought", s.date},
                      {"ProductIDNum", s.idNum ? QVariant(s.idNum) : QVariant()}};
    f.append(upgrade ? Field{"RegNum", s.regNum} : Field{"ProductID", s.productId});
    insert(db, table, f);
}

} // namespace

// These have to match the five records of a fresh store, since writeTo() does not insert them and
// currency() looks here first.
QList<ReportStore::Currency> seededCurrencies()
{
    return {{1, "U.S. Dollar", "$", ".", ","},
            {2, "Canadian Dollar", "$", ".", ","},
            {3, "Australian Dollar", "$", ".", ","},
            {4, "English Pound", QString(QChar(0x00A3)), ".", ","},
            {5, "Euro", QString(QChar(0x20AC)), ",", "."}};
}

void ReportStore::writeTo(StoreDatabase& db) const
{
    db.startTransaction();
    for (const Currency& c : currencies)
        insert(db, "Currency",
               {{"CurrencyNum", c.num},
                {"Name", c.name},
                {"Symbol", c.symbol},
                {"DecimalSymbol", c.decimal},
                {"GroupingSymbol", c.grouping}});
    for (const Product& p : products)
        insert(db, "Products", {{"ProductNum", p.num}, {"ProductName", p.name}});
    for (const Fee& f : fees)
        insert(db, "Fees", {{"FeeIDNum", f.num}, {"Description", f.description}});
    for (const Id& i : ids)
        insert(db, "ProductIDs",
               {{"ProductIDNum", i.num},
                {"ProductNum", i.productNum},
                {"RegistrationID", i.registrationId},
                {"Fraud", i.fraud ? 1 : 0}});
    for (const Sale& s : registrations)
        insertSale(db, "Registrations", "RegNum", s, false);
    for (const Sale& s : upgrades)
        insertSale(db, "Upgrades", "UpgradeNum", s, true);
    db.commit();
}

// Each pick() advances rng, so an added or moved draw shifts the draws after it and changes the
// data of a given seed. productCount must be at least 2 and saleCount at least 1, because the last
// product is kept out of the draw and the first registration is used at the end.
ReportStore ReportStore::generate(unsigned seed, int productCount, int saleCount)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto chance = [&](int percent) { return pick(1, 100) <= percent; };

    ReportStore s;
    s.currencies = {{6, "Swiss Franc", "CHF", ".", "'"}};
    for (int p = 1; p <= productCount; ++p)
        s.products.append({QStringLiteral("P%1").arg(p, 2, 10, QLatin1Char('0')),
                           QStringLiteral("Product %1 Suite").arg(p, 2, 10, QLatin1Char('0'))});
    s.fees = {{1, "Order Service A"}, {2, "Order Service B"}, {3, "Reseller"}};

    // Dates around January 2026, its edges included on purpose.
    const QDate edges[] = {QDate(2025, 12, 31), QDate(2026, 1, 1), QDate(2026, 1, 31), QDate(2026, 2, 1)};
    const auto someDate = [&]() { return chance(25) ? edges[pick(0, 3)] : QDate(2025, 12, 20).addDays(pick(0, 52)); };
    const int usedCurrencies[] = {1, 4, 5, 6};
    // About 2 in 100 sales get number 9, which is neither seeded nor added, so the reports meet a
    // currency without a record.
    const auto someCurrency = [&]() { return chance(2) ? 9 : usedCurrencies[pick(0, 3)]; };
    const auto amounts = [&](Sale& sale) {
        sale.quantity = pick(1, 4);
        sale.net = qint64(pick(0, 150000)) * 100 + pick(0, 99); // up to 1,500 with four decimals
        sale.feeNum = chance(15) ? 0 : pick(1, 3);
        // Multiples of 10 run from 0.001 to 90.000, so exact half cents such as 50 units (0.005)
        // occur and exercise the rounding.
        sale.fee = chance(20) ? 0 : qint64(pick(1, 90000)) * 10;
        sale.tax = chance(40) ? 0 : qint64(pick(1, 50000)) * 10;
        sale.currency = someCurrency();
        sale.fraud = chance(6);
        sale.date = someDate();
    };

    int idNum = 0;
    // Adds an ID record and returns its number. 7919 shares no factor with 100000, so the five
    // digits do not repeat within 100000 IDs. ID number 13 of P01 becomes P01-K02947, from 102947
    // % 100000.
    const auto newId = [&](const QString& productNum) {
        ++idNum;
        s.ids.append({idNum, productNum,
                      QStringLiteral("%1-K%2").arg(productNum).arg(idNum * 7919 % 100000, 5, 10, QLatin1Char('0')),
                      chance(12)});
        return idNum;
    };

    // The last product sells nothing.
    for (int n = 1; n <= saleCount; ++n) {
        Sale r;
        r.num = n;
        const Product& p = s.products.at(pick(0, productCount - 2));
        // Every 37th registration spells its product in lower case, for example p03 for the record
        // P03, while its ID record keeps the product's own spelling.
        r.productId = n % 37 == 0 ? p.num.toLower() : p.num;
        amounts(r);
        r.idNum = chance(90) ? newId(p.num) : 0;
        s.registrations.append(r);
    }
    for (int n = 1; n <= saleCount / 2; ++n) {
        Sale u;
        u.num = n;
        const Sale& r = s.registrations.at(pick(0, int(s.registrations.size()) - 1));
        u.regNum = r.num;
        amounts(u);
        // Mostly the registration's own ID; some upgrades carry an ID no registration uses.
        u.idNum = chance(15) ? newId(r.productId.toUpper()) : r.idNum;
        s.upgrades.append(u);
    }
    // Fraud-marked IDs used only by an upgrade, one of them in January, and one unused.
    Sale u;
    // The amounts stay at 0, so this upgrade puts an ID into the fraud report but adds no money to
    // the other two.
    u.num = int(s.upgrades.size()) + 1;
    u.regNum = 1;
    u.date = QDate(2026, 1, 15);
    u.idNum = newId(s.registrations.first().productId.toUpper());
    s.ids.last().fraud = true;
    s.upgrades.append(u);
    newId(s.products.first().num);
    s.ids.last().fraud = true;
    return s;
}

// Rounds to cents first and takes whole part, fraction and sign from the rounded number. With the
// U.S. Dollar and the symbol first, 12345650 units become 123457 cents and read $1,234.57; with a
// null currency they read 1234.57.
QString MoneyStyle::text(qint64 units, const ReportStore::Currency* c) const
{
    const bool negative = units < 0;
    const qint64 cents = ((negative ? -units : units) + 50) / 100; // half away from zero
    const QString frac = QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
    const QString whole = QString::number(cents / 100);
    // A small negative amount that rounds to zero loses its sign: -49 units give 0.00, but -50
    // give -0.01.
    const QString sign = negative && cents > 0 ? QStringLiteral("-") : QString();
    if (!c)
        return sign + whole + QLatin1Char('.') + frac;
    QString grouped;
    for (int i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += c->grouping;
        grouped += whole[i];
    }
    const QString number = grouped + c->decimal + frac;
    return sign + (placement == SymbolFirst ? c->symbol + number : number + QLatin1Char(' ') + c->symbol);
}

// Both ends belong to the range. A sale without a valid date is in range only when both ends are
// open.
bool ExpectedReports::inRange(const QDate& d) const
{
    return (from.isNull() || (d.isValid() && d >= from)) && (to.isNull() || (d.isValid() && d <= to));
}

// Null when no record has the number. The pointer leads into the static list or into
// store.currencies, so it holds as long as that list is not changed.
const ReportStore::Currency* ExpectedReports::currency(int num) const
{
    static const QList<ReportStore::Currency> seeded = seededCurrencies();
    for (const auto* list : {&seeded, &store.currencies})
        for (const ReportStore::Currency& c : *list)
            if (c.num == num)
                return &c;
    return nullptr;
}

QString ExpectedReports::currencyName(int num) const
{
    const ReportStore::Currency* c = currency(num);
    return c ? c->name : QStringLiteral("Currency #%1").arg(num);
}

const ReportStore::Sale* ExpectedReports::registration(int regNum) const
{
    for (const ReportStore::Sale& r : store.registrations)
        if (r.num == regNum)
            return &r;
    return nullptr;
}

namespace {

bool sameProduct(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QList<ReportStore::Product> sortedProducts(const ReportStore& store)
{
    QList<ReportStore::Product> products = store.products;
    std::sort(products.begin(), products.end(),
              [](const auto& a, const auto& b) { return a.num.compare(b.num, Qt::CaseInsensitive) < 0; });
    return products;
}

} // namespace

// Sums registrations and upgrades per product and currency, with the home currency first and the
// others after it by number, then does the same over all products. Sums are rounded once, at the
// end: two sales of 50 units print as 0.01 each, and so does their total of 100 units.
QList<QStringList> ExpectedReports::totals() const
{
    struct Fig
    {
        qint64 reg = 0, regInc = 0, upg = 0, upgInc = 0;
        bool above() const { return reg > 0 || regInc > 0 || upg > 0 || upgInc > 0; }
    };
    const auto line = [&](const QString& label, const Fig& f, int cur) {
        return QStringList{label, QString::number(f.reg), style.text(f.regInc, currency(cur)), QString::number(f.upg),
                           style.text(f.upgInc, currency(cur))};
    };
    QList<QStringList> lines;
    std::map<int, Fig> totals;
    for (const ReportStore::Product& p : sortedProducts(store)) {
        std::map<int, Fig> figs;
        for (const ReportStore::Sale& r : store.registrations)
            if (sameProduct(r.productId, p.num) && inRange(r.date) && !r.fraud) {
                figs[r.currency].reg += r.quantity;
                figs[r.currency].regInc += r.net;
            }
        for (const ReportStore::Sale& u : store.upgrades) {
            // The registration supplies only the product; date, fraud mark and currency are the
            // upgrade's own. An upgrade therefore counts even if its registration lies outside the
            // range or is marked as fraud.
            const ReportStore::Sale* r = registration(u.regNum);
            if (r && sameProduct(r->productId, p.num) && inRange(u.date) && !u.fraud) {
                figs[u.currency].upg += u.quantity;
                figs[u.currency].upgInc += u.net;
            }
        }
        // operator[] creates a missing entry, so a product without sales still gets its home line,
        // with zeros.
        lines << line(p.name, figs[homeCurrency], homeCurrency);
        for (const auto& [cur, f] : figs) {
            Fig& t = totals[cur];
            t.reg += f.reg;
            t.regInc += f.regInc;
            t.upg += f.upg;
            t.upgInc += f.upgInc;
            if (cur != homeCurrency && f.above())
                lines << line(currencyName(cur), f, cur);
        }
    }
    lines << line(currencyName(homeCurrency) + QStringLiteral(" Totals"), totals[homeCurrency], homeCurrency);
    for (const auto& [cur, f] : totals)
        if (cur != homeCurrency && f.above())
            lines << line(currencyName(cur) + QStringLiteral(" Totals"), f, cur);
    return lines;
}

// Lists the IDs marked as fraud with the date of one sale each. The fraud mark of the sale itself
// plays no part.
QList<QStringList> ExpectedReports::fraud() const
{
    QList<ReportStore::Id> ids = store.ids;
    std::stable_sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) {
        const int c = a.productNum.compare(b.productNum, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.num < b.num;
    });
    QList<QStringList> lines;
    QString product;
    int productLines = 0, all = 0;
    const auto close = [&]() {
        if (productLines > 0)
            lines << QStringList{QStringLiteral("Total"), QString::number(productLines)};
        productLines = 0;
    };
    for (const ReportStore::Id& id : ids) {
        if (!id.fraud)
            continue;
        const ReportStore::Sale* sale = nullptr;
        // The registration with the lowest number wins, and upgrades are searched only if no
        // registration uses the ID. The date of the sale found then decides alone: an upgrade in
        // range does not bring back an ID whose registration lies outside.
        for (const ReportStore::Sale& r : store.registrations)
            if (r.idNum == id.num && (!sale || r.num < sale->num))
                sale = &r;
        if (!sale)
            for (const ReportStore::Sale& u : store.upgrades)
                if (u.idNum == id.num && (!sale || u.num < sale->num))
                    sale = &u;
        if (!sale || !inRange(sale->date))
            continue;
        // The IDs are sorted by product, so a new product ends the group before it. close() writes
        // that group's count and sets productLines to 0, which makes the next line open with the
        // product name.
        if (!sameProduct(id.productNum, product)) {
            close();
            product = id.productNum;
        }
        QStringList line;
        if (productLines == 0) {
            for (const ReportStore::Product& p : store.products)
                if (sameProduct(p.num, id.productNum))
                    line << p.name;
        }
        line << id.registrationId << sale->date.toString(shortDateFormat);
        lines << line;
        ++productLines;
        ++all;
    }
    close();
    lines << QStringList{QStringLiteral("All Totals"), QString::number(all)};
    return lines;
}

// Sums fees and taxes per product, fee number and currency, and builds the totals per currency
// along the way. Unlike totals(), it gives the home currency no special place.
QList<QStringList> ExpectedReports::taxFees() const
{
    struct Fig
    {
        qint64 qty = 0, fee = 0, tax = 0;
        bool above() const { return fee > 0 || tax > 0; }
    };
    // A sale without a fee number is left out even if it has tax.
    const auto counted = [&](const ReportStore::Sale& s) {
        return inRange(s.date) && !s.fraud && s.feeNum >= 1 && (s.fee > 0 || s.tax > 0);
    };
    QList<QStringList> lines;
    std::map<int, Fig> totals;
    bool any = false;
    for (const ReportStore::Product& p : sortedProducts(store)) {
        std::map<std::pair<int, int>, Fig> pairs;
        const auto add = [&](const ReportStore::Sale& s) {
            for (Fig* f : {&pairs[{s.feeNum, s.currency}], &totals[s.currency]}) {
                f->qty += s.quantity;
                f->fee += s.fee;
                f->tax += s.tax;
            }
        };
        for (const ReportStore::Sale& r : store.registrations)
            if (sameProduct(r.productId, p.num) && counted(r))
                add(r);
        for (const ReportStore::Sale& u : store.upgrades) {
            const ReportStore::Sale* r = registration(u.regNum);
            if (r && sameProduct(r->productId, p.num) && counted(u))
                add(u);
        }
        // none_of is also true for an empty map, so a product with nothing counted gets no
        // heading.
        if (std::none_of(pairs.begin(), pairs.end(), [](const auto& e) { return e.second.above(); }))
            continue;
        any = true;
        lines << QStringList{p.name};
        for (const auto& [key, f] : pairs) {
            if (!f.above())
                continue;
            QString description = QStringLiteral("Fee #%1").arg(key.first);
            for (const ReportStore::Fee& fee : store.fees)
                if (fee.num == key.first)
                    description = fee.description;
            lines << QStringList{QString::number(f.qty), style.text(f.fee, currency(key.second)),
                                 style.text(f.tax, currency(key.second)), currencyName(key.second), description};
        }
    }
    if (!any)
        return {{QStringLiteral("No Fees or Taxes for the selected date period")}};
    bool first = true;
    for (const auto& [cur, f] : totals) {
        if (!f.above())
            continue;
        QStringList line;
        // Only the first printed currency carries the word Totals; the lines after it have one
        // cell less.
        if (first)
            line << QStringLiteral("Totals");
        line << QString::number(f.qty) << style.text(f.fee, currency(cur)) << style.text(f.tax, currency(cur))
             << currencyName(cur);
        lines << line;
        first = false;
    }
    return lines;
}
