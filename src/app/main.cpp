#include "shell/ProgramFolder.h"
#include "store/Schema.h"
#include "store/StoreDatabase.h"
#include "store/StoreError.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));

    StoreDatabase database;
    try {
        database.open(ProgramFolder::dataFolder());
        Schema::prepareStore(database);
    } catch (const StoreError& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Quorvane"), e.message());
        return 1;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorvane Registration Database"));
    window.setCentralWidget(new QMdiArea(&window));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
