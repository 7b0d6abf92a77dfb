#pragma once

#include "datamodule/DataMod.h"
#include "mailwindow/gui/EMailForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTableView>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

// The windows an order goes through, opened and driven as a user does: the mail window shown with its grid in
// focus, boxes ticked by a click, lists stepped by the keyboard. Apart from OrderFixture, whose rule tests run
// without widgets.
struct OrderWindows
{
    static TEMailForm& showMailWindow(std::unique_ptr<TEMailForm>& window, TDataModule1& dm)
    {
        window = std::make_unique<TEMailForm>(dm);
        window->resize(700, 560);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->grid()->setFocus();
        return *window;
    }

    // A click on the box's indicator, where the user clicks.
    static void click(QCheckBox* box)
    {
        ASSERT_TRUE(box->isVisible() && box->isEnabled());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }

    // Steps a list by the keyboard to the row showing the text: each step is a user's choice.
    static void chooseByKeys(QComboBox* list, const QString& text)
    {
        const int target = list->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        list->setFocus();
        while (list->currentIndex() != target) {
            const int before = list->currentIndex();
            QTest::keyClick(list, before < target ? Qt::Key_Down : Qt::Key_Up);
            ASSERT_NE(list->currentIndex(), before);
        }
    }
};
