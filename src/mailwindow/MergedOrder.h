#pragma once

#include <QDate>
#include <QString>
#include <optional>

// Everything the review of one parsed order mail shows, as the user sees it: the buyer's boxes as typed, the
// sale's choices as record numbers, the amounts as texts, and the options below the pages. Nothing here is
// bound to a table; the commit reads it once "&Save" is pressed.
struct MergedOrder
{
    // Which registration IDs an upgrade may take.
    enum class RegIdChoice
    {
        UnusedOnly,
        PreviousOnly,
        UnusedAndPrevious
    };

    // The review's pages, for turning to the box a message is about.
    enum class Page
    {
        User,
        Registrations,
        EMail
    };

    // Buyer page.
    QString LastName;
    QString FirstName;
    QString MI;
    QString Address1;
    QString Address2;
    QString City;
    QString State;
    QString Zip;
    QString Phone;
    QString EMail;
    QString Country;

    // Sale page.
    QString userId; // the chosen user's number as the box shows it, empty when none
    QString productId;
    QString productName;
    std::optional<int> versionBoughtNum;
    std::optional<int> currVersionNum;
    int quantity = 1;
    QDate dateBought;
    std::optional<int> regIdRecNum; // "Reg ID Rec #": a ProductIDNum
    QString registrationId;
    QString price;
    std::optional<int> currencyNum;
    std::optional<int> feeNum;
    QString fees;
    QString taxes;
    QString netIncome;

    // Mail page.
    QString mailText;
    // The mail the order came from, as the mail store names it: its Message-ID header, and the account with
    // the server's ID of it. Empty for an order that came from no stored mail.
    QString messageId;
    int popNum = 0;
    QString uniqueId;

    // Options.
    bool deleteEmail = true;
    bool generateReply = true;
    bool isUpgrade = false;
    bool isNewUser = true;
    bool updateUserInfo = false;
    bool nonBlankOnly = false;
    bool overwriteBlank = false;
    RegIdChoice regIdChoice = RegIdChoice::UnusedOnly;
    // The product's IDs come from a key generator: "Reg ID Rec #" is hidden and "Registration ID" is typed.
    bool regIdRecHidden = false;

    // What the option rules leave enabled and shown. "User ID" is open exactly for an upgrade or a known buyer
    // (after any click the two agree: the new-buyer tick follows the sale kind).
    bool userIdEnabled() const { return isUpgrade || !isNewUser; }
    bool newUserEnabled() const { return !isUpgrade; }
    bool updateUserInfoShown() const { return userIdEnabled(); }
    bool nonBlankOnlyShown() const { return userIdEnabled() && updateUserInfo; }
    bool overwriteBlankShown() const { return userIdEnabled() && updateUserInfo && !nonBlankOnly; }
    bool regIdChoiceShown() const { return isUpgrade; }

    // The option clicks, each after the clicked box took its new tick; the dependent boxes follow as the rules
    // give them. A sale-kind click ("Is an Upgrade", "Generate Email..." or "Delete Email...") also re-ticks
    // "Is a new User" for a sale that is no upgrade; the price follows in OrderReview::saleKindClicked.
    void saleKindClicked();
    void newUserClicked();
    void updateUserInfoClicked();
    void nonBlankOnlyClicked();

    // A buyer whose stored data is kept or changed: an upgrade or a buyer who is not new.
    bool existingBuyer() const { return isUpgrade || !isNewUser; }
};
