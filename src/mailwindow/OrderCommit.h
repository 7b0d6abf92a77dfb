#pragma once

#include "mailwindow/MergedOrder.h"

#include <QStringList>
#include <functional>

class TDataModule1;
class TmeDBISAMTable;

// "&Save" of the review: the checks, then one store transaction that writes the new or updated customer,
// the registration or the upgrade (with its registration's upgrade count), a key-generated ID and the ID's
// owner. Either every write stays or none does; afterwards every cursor of the data module shows the store
// as it is and stands where it stood. Sales are stored through SaleRules, as the registrations window
// stores them.
class OrderCommit
{
public:
    explicit OrderCommit(TDataModule1& dm);

    enum class Status
    {
        StayOpen, // a check failed: nothing was written, the review stays open on the box named
        Failed,   // the transaction was rolled back: the review closes not committed
        Saved     // written through to disk
    };

    struct Result
    {
        Status status = Status::Failed;
        QStringList messages; // to show, in order
        MergedOrder::Page page = MergedOrder::Page::Registrations;
        QString box; // the MergedOrder member to focus, empty for none
        int userNum = 0;
        int regNum = 0;     // the new registration, or the upgraded one
        int upgradeNum = 0; // the new upgrade
        int productIdNum = 0;
        // Saved with "Delete Email on save (moved in reg record)" ticked: the merge marks the mail deleted.
        bool committed = false;
    };

    // Asked when an upgrade's customer has several registrations of the product: the cursor holds exactly
    // those. True with the cursor on the one picked; false when the user cancelled.
    using PickRegistration = std::function<bool(TmeDBISAMTable& registrations)>;

    static QString requiredText() { return QStringLiteral("This field is required"); }
    static QString noRegistrationText()
    {
        return QStringLiteral("User ID/Product ID combination doesn't have Registration to Upgrade.");
    }
    static QString noPickText() { return QStringLiteral("You must select the Registration Record this upgrades"); }
    static QString noIdText() { return QStringLiteral("Could not create Registration ID"); }
    static QString notAmountText(const QString& text);

    // The checks alone, in their order (product, versions, the buyer's names and e-mail when needed, the user,
    // then the four money texts); an empty "Net Income" takes the price first. Nothing when all pass.
    std::optional<Result> check(MergedOrder& order);

    Result commit(MergedOrder& order, const PickRegistration& pick = {});

private:
    int insertUser(const MergedOrder& order);
    void updateUser(int userNum, const MergedOrder& order);

    TDataModule1& m_dm;
};
