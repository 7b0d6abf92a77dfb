#pragma once

#include "base/DisplayFormats.h"
#include "base/Money.h"
#include "mailwindow/MergedOrder.h"

#include <QDateTime>
#include <optional>

class ParsedValues;
class TDataModule1;

// The review's own rules, apart from any window: a new review's defaults, the values a parser run delivered
// put into it, and what choosing a product, a currency or a sale kind fills in. Reads the store only, through
// cursors of its own, so no window's cursor moves.
class OrderReview
{
public:
    explicit OrderReview(TDataModule1& dm);

    // A new review: the options' defaults and the "DefaultCurrency" setting.
    MergedOrder defaults() const;

    // A review filled from one parser run over a mail: the buyer's and the sale's texts; "DateBought" read in
    // the short date format (a text that is no date counts as not delivered), else the mail's date; an empty
    // country takes "DefaultCountry"; a product number that names a product exactly chooses it; a product and
    // an ID text that name an ID of that product (letter case ignored, whatever filter the IDs window shows)
    // fill "Reg ID Rec #"; the amounts recalculated once a product or an ID was found. The parsed ID and price
    // are kept whichever rule delivered them first.
    MergedOrder fromParsed(const ParsedValues& values, const QDateTime& mailDate, const QString& mailText) const;

    // "Product chosen": both versions at the product's current one, the list price (or upgrade price) in the
    // review's currency as "Price" and "Net Income", the product's name, and the ID and fee choices cleared.
    // False, with nothing changed, when no product has exactly that number.
    bool productChosen(MergedOrder& order) const;
    // A sale-kind option clicked: the option rules, then the price of the new kind when a product is chosen.
    void saleKindClicked(MergedOrder& order) const;
    // A currency chosen: the product's list price converted into it, the amounts recalculated.
    void currencyChosen(MergedOrder& order, int currencyNum) const;
    // "Net Income", "Fees" and "Taxes" from the price (0 when it is no amount), the quantity and the fee.
    void recalculate(MergedOrder& order) const;

    // The symbols of a currency record (the active currency's when there is no such record).
    CurrencySymbols currencySymbols(std::optional<int> currencyNum) const;
    // "###,##0.00" in the review's currency.
    QString moneyText(const MergedOrder& order, Money amount) const;
    // A money text of the review: blanks removed, the first currency symbol of the list that occurs removed
    // once, then the grouping symbol of that currency (or of the review's) and the review's decimal symbol.
    // Grouping symbols must stand between groups of three digits before the decimal symbol ("1,234.50");
    // anything else ("447,00" with "," for grouping) is no amount. Nothing when it is no amount.
    std::optional<Money> readMoney(const MergedOrder& order, const QString& text) const;
    // An amount box of the review: a blank box holds 0, anything else is read as above.
    std::optional<Money> readAmount(const MergedOrder& order, const QString& text) const;

private:
    TDataModule1& m_dm;
};
