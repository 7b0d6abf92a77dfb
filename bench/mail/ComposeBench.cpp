// A mailing through the compose window: COUNT recipients on a picked list, one "&Send" (one log-in, one message
// per recipient, one log-out) against an SMTP server, in a fresh program folder. Prints the seconds the send took,
// the number of messages sent and the number of sent copies stored in the "Out" mailbox.
// Usage: compose_bench HOST PORT USER PASSWORD CAFILE COUNT SAVE_TO_OUT_MAILBOX(0|1)

#include "base/DisplayFormats.h"
#include "base/InternetConnection.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "replies/OutgoingMail.h"
#include "replies/gui/SendEMailForm.h"
#include "shell/MessageBox.h"
#include "shell/RichTextEditor.h"
#include "store/meDBISAMTable.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// A short order reply of a few formatted paragraphs, about the size of a real one.
QString messageText()
{
    QString html;
    for (int i = 0; i < 8; ++i)
        html += u"<p>Thank you for your order. Line %1 of the message, with <b>bold</b> and <i>italic</i> words "
                u"so that the HTML carries some formatting.</p>"_s.arg(i + 1);
    return html;
}

// The offscreen platform reports every window hint it cannot follow; those lines would bury real warnings.
QtMessageHandler standardHandler = nullptr;

void quietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (!text.startsWith(u"This plugin does not support"_s) && standardHandler)
        standardHandler(type, context, text);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    standardHandler = qInstallMessageHandler(quietOffscreenNotes);
    QApplication app(argc, argv);
    if (argc != 8) {
        std::fprintf(stderr, "usage: compose_bench HOST PORT USER PASSWORD CAFILE COUNT SAVE_TO_OUT_MAILBOX\n");
        return 2;
    }
    const auto arg = [argv](int i) { return QString::fromLocal8Bit(argv[i]); };
    const int count = std::atoi(argv[6]);

    QTemporaryDir home;
    qputenv("QUORVANE_KEY_FILE", QDir(home.path()).filePath(u"vault.key"_s).toUtf8());
    Settings settings(QDir(home.path()).filePath(u"quorvane.INI"_s), QDir(home.path()).filePath(u"Data"_s));
    DisplayFormats formats(QLocale(QLocale::English, QLocale::UnitedStates));
    settings.load();
    settings.chooseDefaultCurrency(formats.locale());
    settings.trustedCAFile = arg(5);
    settings.saveToOutMailBox = std::atoi(argv[7]) != 0;
    MessageBox::setTestMode(true);
    // The local server is reachable whatever the routing tables say.
    InternetConnection::setAnswer(true);

    TDataModule1 dm(settings, formats, home.path());
    dm.openStore();
    TmeDBISAMTable& smtp = *dm.SMTPTable;
    smtp.insert();
    smtp.setValue(u"Description"_s, u"Bench"_s);
    smtp.setValue(u"Name"_s, u"Sam Seller"_s);
    smtp.setValue(u"Address"_s, u"sam@vendor.example"_s);
    smtp.setValue(u"Server"_s, arg(1));
    smtp.setValue(u"Port"_s, arg(2).toInt());
    smtp.setValue(u"UserID"_s, arg(3));
    smtp.fieldByName(u"Password"_s).setText(arg(4));
    if (!dm.savePost(smtp)) {
        std::fprintf(stderr, "compose_bench: the account was not stored\n");
        return 1;
    }

    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << u"\"Buyer %1\" <buyer%1@customer.example>"_s.arg(i);

    TSendEMailForm form(dm, TSendEMailForm::Mode::NewMail);
    form.show();
    form.subjectBox()->setText(u"News about your program"_s);
    form.editor()->textEdit()->setHtml(messageText());
    form.setSendToList(lines, u"Users by Hand (%1 Records)"_s.arg(count));
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    form.SendExecute();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    if (!form.succeeded()) {
        for (int i = 0; i < form.errorPage()->count(); ++i)
            std::fprintf(stderr, "compose_bench: %s\n", qPrintable(form.errorPage()->item(i)->text()));
        return 1;
    }
    int copies = 0;
    auto mails = TmeDBISAMTable::openCursor(dm.database(), u"EMails.DAT"_s);
    for (mails->first(); !mails->eof(); mails->next())
        copies += mails->value(u"MailBox"_s).toInt() == OutgoingMail::OutMailBox ? 1 : 0;
    std::printf("%.3f %d %d\n", seconds, count, copies);
    return 0;
}
