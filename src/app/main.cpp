#include "shell/ProgramFolder.h"
#include "shell/ProgramState.h"
#include "store/DataMod.h"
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

    ProgramState state;
    if (!state.start())
        QMessageBox::warning(nullptr, QStringLiteral("Quorvane"), state.errorString());
    TDataModule1 dataModule(state.settings(), state.formats(), ProgramFolder::path());
    try {
        dataModule.openStore();
    } catch (const StoreError& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Quorvane"), e.message());
        return 1;
    }

    QMainWindow window;
    const QString company = state.settings().company;
    window.setWindowTitle((company.isEmpty() ? QStringLiteral("Quorvane") : company) +
                          QStringLiteral(" Registration Database"));
    window.setCentralWidget(new QMdiArea(&window));
    window.resize(1024, 700);
    window.show();
    const int result = app.exec();
    dataModule.closeStore();
    state.close();
    return result;
}
