#pragma once

#include "SalesFixture.h"

#include "customers/gui/RegistrationForm.h"
#include "shell/MessageBox.h"

#include <QTableView>
#include <QTest>

#include <algorithm>
#include <memory>

// The sales fixture with the registrations window's clicks on its grids; message boxes answered by the test.
class RegistrationWindowFixture : public SalesFixture
{
protected:
    RegistrationWindowFixture()
    {
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
    }
    ~RegistrationWindowFixture() override
    {
        window.reset();
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
    }

    // The registration with that number is made current through the grid, as the user clicks it.
    void clickRegistration(int regNum)
    {
        TableGridModel* model = window->gridModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->data(model->index(row, 0)).toInt() == regNum) {
                clickCell(window->grid(), row, 2);
                return;
            }
        ADD_FAILURE() << "no row for registration " << regNum;
    }

    static void clickCell(QTableView* grid, int row, int column)
    {
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    static void doubleClickCell(QTableView* grid, int row, int column)
    {
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // The expand button at the right of a cell.
    static void clickExpandButton(QTableView* grid, int row, int column)
    {
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        const int side = std::max(8, cell.height() - 4);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          QPoint(cell.right() - side / 2 - 1, cell.top() + cell.height() / 2));
    }

    std::unique_ptr<TRegistrationForm> window;
};
