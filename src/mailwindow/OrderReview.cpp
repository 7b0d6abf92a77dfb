/*
 * Fills a MergedOrder from parsed mail texts and the store, and refreshes its amounts after a
 * choice. fromParsed() starts from defaults(), lets productChosen() set the product's values, lays
 * the parsed price and ID over them and recalculates at the end. Amounts live in the order as
 * texts: moneyText() writes them and readMoney() reads them back, both with the symbols of
 * order.currencyNum, so the currency has to be set before either is used.
 */
#include "mailwindow/OrderReview.h"

#include "catalogue/SaleAmountsCalculator.h"
#include "customers/SaleRules.h"
#include "datamodule/DataMod.h"
#include "mailin/ParsedValues.h"
#include "store/meDBISAMTable.h"

namespace {
std::unique_ptr<TmeDBISAMTable> cursor(TDataModule1& dm, const QString& fileName, const QString& index)
{
    return TmeDBISAMTable::openCursor(dm.database(), fileName, index);
}

QString firstChar(const QString& text)
{
    return text.isEmpty() ? QString() : text.left(1);
}

// Grouping symbols only between groups of three digits: "1,234" and "12,345,678", never "447,00" or "1,,234".
bool groupedInThrees(const QString& whole, const QString& grouping)
{
    if (grouping.isEmpty() || !whole.contains(grouping))
        return true;
    const QStringList groups = whole.split(grouping);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const qsizetype size = groups[i].size();
        // ",234" has an empty first group and is refused, as is "1,23" with two characters in its
        // last. Only lengths are compared here; whether the characters are digits is left to
        // Money::fromPlainText().
        if (i == 0 ? (size < 1 || size > 3) : size != 3)
            return false;
    }
    return true;
}
} // namespace

OrderReview::OrderReview(TDataModule1& dm) : m_dm(dm) {}

MergedOrder OrderReview::defaults() const
{
    MergedOrder order;
    order.currencyNum = m_dm.settings().defaultCurrency;
    return order;
}

MergedOrder OrderReview::fromParsed(const ParsedValues& values, const QDateTime& mailDate,
                                    const QString& mailText) const
{
    MergedOrder order = defaults();
    auto text = [&](DataItemGroup group, const char* name) { return values.value(group, QLatin1String(name)); };
    const struct
    {
        const char* name;
        QString MergedOrder::*box;
    } buyer[] = {
        {"LastName", &MergedOrder::LastName},
        {"FirstName", &MergedOrder::FirstName},
        {"MI", &MergedOrder::MI},
        {"Address1", &MergedOrder::Address1},
        {"Address2", &MergedOrder::Address2},
        {"City", &MergedOrder::City},
        {"State", &MergedOrder::State},
        {"Zip", &MergedOrder::Zip},
        {"Country", &MergedOrder::Country},
        {"Phone", &MergedOrder::Phone},
        {"EMail", &MergedOrder::EMail},
    };
    for (const auto& b : buyer)
        if (const auto value = text(DataItemGroup::Users, b.name))
            order.*b.box = *value;

    // Without a matched product or ID the net income, fees and taxes stay empty, even if the mail
    // gave a price.
    bool amountsDue = false;
    if (const auto product = text(DataItemGroup::Registrations, "ProductID")) {
        // A number that names no product stays in its box; the product's fields stay empty.
        order.productId = *product;
        amountsDue = productChosen(order);
    }
    // After the product's defaults, so that neither the parsed price nor the parsed ID is cleared by them.
    if (const auto price = text(DataItemGroup::Registrations, "Price"))
        order.price = *price;
    if (const auto id = text(DataItemGroup::RegistrationIds, "RegistrationID"))
        order.registrationId = *id;
    if (const auto quantity = text(DataItemGroup::Registrations, "Quantity")) {
        bool whole = false;
        const int number = quantity->trimmed().toInt(&whole);
        // A delivered text that is no whole number, such as "two" or "1.5", gives 0, while a mail
        // without a quantity keeps the default of 1.
        order.quantity = whole ? number : 0;
    }
    if (const auto date = text(DataItemGroup::Registrations, "DateBought"))
        order.dateBought = m_dm.formats().readShortDate(date->trimmed());
    // Covers a missing date as well as an unreadable one, since dateBought starts out invalid.
    if (!order.dateBought.isValid())
        order.dateBought = mailDate.date();
    if (order.Country.trimmed().isEmpty())
        order.Country = m_dm.settings().defaultCountry;
    // Has to follow productChosen(), which resets regIdRecNum. Without a match the ID text stays
    // in its box with no record number.
    if (!order.productId.trimmed().isEmpty() && !order.registrationId.trimmed().isEmpty()) {
        // Its own cursor: the IDs window's display filter hides nothing here.
        auto ids = cursor(m_dm, QStringLiteral("ProductIDs.DAT"), QStringLiteral("ProductIDsTableIndex1"));
        if (ids->findKey({order.productId.trimmed(), order.registrationId.trimmed()})) {
            order.regIdRecNum = ids->fieldByName(QStringLiteral("ProductIDNum")).asInteger();
            amountsDue = true;
        }
    }
    // Waits until price and quantity have their parsed values, because it works from both and
    // replaces the net income set by productChosen().
    if (amountsDue)
        recalculate(order);
    order.mailText = mailText;
    return order;
}

bool OrderReview::productChosen(MergedOrder& order) const
{
    auto products = cursor(m_dm, QStringLiteral("Products.DAT"), QStringLiteral("ProductTableIndex1"));
    // The index ignores letter case; a parsed or chosen number must match exactly.
    if (order.productId.isEmpty() || !products->findKey({order.productId}) ||
        products->fieldByName(QStringLiteral("ProductNum")).asString() != order.productId)
        return false;
    // Every test lies before this first assignment, which is why a false result leaves the order
    // as it was.
    const TField version = products->fieldByName(QStringLiteral("VersionNum"));
    order.versionBoughtNum = version.isNull() ? std::nullopt : std::optional<int>(version.asInteger());
    order.currVersionNum = order.versionBoughtNum;
    const SaleRules::Kind kind = order.isUpgrade ? SaleRules::Kind::Upgrade : SaleRules::Kind::Registration;
    order.price =
        moneyText(order, SaleRules(m_dm).convertedPrice(order.productId, order.currencyNum.value_or(0), kind));
    // Fees and taxes are not touched here; fromParsed() gets them from recalculate() afterwards.
    order.netIncome = order.price;
    order.productName = products->fieldByName(QStringLiteral("ProductName")).asString();
    order.regIdRecNum.reset();
    order.registrationId.clear();
    order.feeNum.reset();
    return true;
}

void OrderReview::saleKindClicked(MergedOrder& order) const
{
    order.saleKindClicked();
    // productChosen() is what fills the name, so for a number that matched no product the price
    // stays as typed.
    if (order.productName.isEmpty())
        return;
    const SaleRules::Kind kind = order.isUpgrade ? SaleRules::Kind::Upgrade : SaleRules::Kind::Registration;
    order.price =
        moneyText(order, SaleRules(m_dm).convertedPrice(order.productId, order.currencyNum.value_or(0), kind));
    recalculate(order);
}

void OrderReview::currencyChosen(MergedOrder& order, int currencyNum) const
{
    // Set first, because moneyText() formats with the order's currency and recalculate() reads
    // that text back with the same symbols.
    order.currencyNum = currencyNum;
    const SaleRules::Kind kind = order.isUpgrade ? SaleRules::Kind::Upgrade : SaleRules::Kind::Registration;
    order.price = moneyText(order, SaleRules(m_dm).convertedPrice(order.productId, currencyNum, kind));
    recalculate(order);
}

void OrderReview::recalculate(MergedOrder& order) const
{
    SaleRules rules(m_dm);
    const std::optional<FeeRecord> fee = order.feeNum ? rules.feeRecord(*order.feeNum) : std::nullopt;
    // Works from the price text in the box and not from a kept Money value, so a typed price and a
    // list price are treated alike.
    const SaleAmounts amounts =
        SaleAmountsCalculator::compute(readAmount(order, order.price).value_or(Money()), order.quantity, fee);
    order.netIncome = moneyText(order, amounts.NetIncome);
    order.fees = moneyText(order, amounts.FeeAmount);
    order.taxes = moneyText(order, amounts.TaxAmount);
}

CurrencySymbols OrderReview::currencySymbols(std::optional<int> currencyNum) const
{
    auto currencies = cursor(m_dm, QStringLiteral("Currency.DAT"), QStringLiteral("CurrencyTableIndex1"));
    if (!currencyNum || !currencies->findKey({*currencyNum}))
        return m_dm.formats().activeCurrency();
    // The currency symbol may be several characters long, but the two separators are cut to one.
    // An empty separator stays empty: readMoney() then takes "." as the decimal symbol or skips
    // the grouping steps.
    return {currencies->fieldByName(QStringLiteral("Symbol")).asString(),
            firstChar(currencies->fieldByName(QStringLiteral("DecimalSymbol")).asString()),
            firstChar(currencies->fieldByName(QStringLiteral("GroupingSymbol")).asString())};
}

QString OrderReview::moneyText(const MergedOrder& order, Money amount) const
{
    return m_dm.formats().moneyText(amount, currencySymbols(order.currencyNum));
}

std::optional<Money> OrderReview::readMoney(const MergedOrder& order, const QString& text) const
{
    const CurrencySymbols review = currencySymbols(order.currencyNum);
    QString plain;
    // Spaces inside the text go too, so "1 234.50" is read as 1234.50.
    for (QChar c : text)
        if (!c.isSpace())
            plain += c;
    QString grouping = review.groupingSymbol;
    for (const CurrencySymbols& c : m_dm.formats().currencyList()) {
        const qsizetype at = c.symbol.isEmpty() ? -1 : plain.indexOf(c.symbol);
        if (at >= 0) {
            plain.remove(at, c.symbol.size());
            grouping = firstChar(c.groupingSymbol);
            break;
        }
    }
    const QString decimal = review.decimalSymbol.isEmpty() ? QStringLiteral(".") : review.decimalSymbol;
    // If the currency found in the text groups with the review's decimal symbol, "1,234" could
    // mean either number, so neither is guessed.
    if (decimal == grouping)
        return std::nullopt;
    // The sign is taken off only for the grouping check, where "-123,456" would otherwise begin
    // with a group of four characters. plain keeps it for the conversion.
    QString unsignedText = plain;
    if (unsignedText.startsWith(QLatin1Char('-')) || unsignedText.startsWith(QLatin1Char('+')))
        unsignedText.remove(0, 1);
    // With "." as decimal symbol "1,234.50" is split at position 5 into "1,234" and "50"; a text
    // without the symbol is all whole part.
    const qsizetype decimalAt = unsignedText.indexOf(decimal);
    const QString whole = decimalAt < 0 ? unsignedText : unsignedText.left(decimalAt);
    const QString fraction = decimalAt < 0 ? QString() : unsignedText.mid(decimalAt + decimal.size());
    if (!groupedInThrees(whole, grouping) || (!grouping.isEmpty() && fraction.contains(grouping)))
        return std::nullopt;
    if (!grouping.isEmpty())
        plain.remove(grouping);
    if (decimal != QLatin1String(".")) {
        // A "." still present here is not a grouping symbol and would pass for a decimal point
        // after the replacement. With "," as decimal and "." as grouping symbol, "1.234,50" has
        // become "1234,50" by now and ends as "1234.50".
        if (plain.contains(QLatin1Char('.')))
            return std::nullopt;
        plain.replace(decimal, QStringLiteral("."));
    }
    try {
        Money value;
        if (!Money::fromPlainText(plain, &value))
            return std::nullopt;
        return value;
    } catch (const MoneyRangeError&) {
        // A number outside Money's range is answered like a mistyped one, so callers have a single
        // failure to handle.
        return std::nullopt;
    }
}

std::optional<Money> OrderReview::readAmount(const MergedOrder& order, const QString& text) const
{
    // OrderCommit::check() treats an empty result as an error, so a box left blank has to give a
    // real 0.
    if (text.trimmed().isEmpty())
        return Money();
    return readMoney(order, text);
}
