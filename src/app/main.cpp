#include "shell/ProgramFolder.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorvane Registration Database"));
    window.setCentralWidget(new QMdiArea(&window));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
