/*
 * Keeps the dependent option boxes in step after each click; saleKindClicked hands on to
 * newUserClicked or updateUserInfoClicked, and the latter resets both blank-handling options.
 */
#include "mailwindow/MergedOrder.h"

void MergedOrder::saleKindClicked()
{
    const bool newUser = !isUpgrade;
    if (newUser != isNewUser) {
        isNewUser = newUser;
        newUserClicked();
        return;
    }
    // The new-buyer tick stayed: only the update option follows "User ID".
    if (updateUserInfo != userIdEnabled()) {
        updateUserInfo = userIdEnabled();
        updateUserInfoClicked();
    }
}

void MergedOrder::newUserClicked()
{
    if (updateUserInfo != userIdEnabled()) {
        updateUserInfo = userIdEnabled();
        updateUserInfoClicked();
    }
}

void MergedOrder::updateUserInfoClicked()
{
    nonBlankOnly = true;
    overwriteBlank = false;
}

void MergedOrder::nonBlankOnlyClicked()
{
    // After this click the two options are opposites.
    overwriteBlank = !nonBlankOnly;
}
