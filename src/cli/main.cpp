/*
 * Turns the command line into one call of a command's run function, and the result into printed
 * output and an exit code. The first argument picks the command and the rest are handed to it;
 * before it runs, main creates the kind of application object it needs. Commands that return plain
 * bytes share the print at the end of main, while export, fetch and the maintenance commands can
 * finish earlier with output of their own. Store, money and command errors end as one line on
 * stderr through fail.
 */
#include "base/Money.h"
#include "cli/AccountTestCommand.h"
#include "cli/AmountsCommand.h"
#include "cli/CommandError.h"
#include "cli/ExportCommand.h"
#include "cli/FetchCommand.h"
#include "cli/MaintenanceCommand.h"
#include "cli/ParseCommand.h"
#include "cli/ReportCommand.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <memory>

namespace {

const char Usage[] =
    "usage: quorvane-cli parse (--emp FILE.EMP [--pit FILE.PIT] | --parser NAME) (--body FILE | --eml FILE)\n"
    "                          [--from ADDR] [--subject TEXT] [--date TEXT] [--print-text]\n"
    "       quorvane-cli amounts --price P --quantity Q [--basic-fee X --percent-fee X --min-fee X --discount X\n"
    "                          --percent-discount X --charges X --per-order-charge X --percent-tax X] [--test]\n"
    "       quorvane-cli export TABLE [--index NAME] [--out FILE]\n"
    "       quorvane-cli account-test (--pop3 | --smtp) HOST:PORT [--user NAME --password-file FILE]\n"
    "                          [--security N] [--trusted-ca FILE] [--resolve HOST:PORT:ADDRESS]\n"
    "       quorvane-cli fetch\n"
    "       quorvane-cli report totals|fraud|taxfees [--from YYYY-MM-DD] [--to YYYY-MM-DD] (--pdf FILE | --csv FILE)\n"
    "       quorvane-cli backup | restore | repair\n";

// One line on stderr; the usage text only when no command was given.
int fail(const QString& message, int exitCode, bool withUsage = false)
{
    // The stream writes out its buffer when it goes out of scope, so the message is complete
    // before main returns the code.
    QTextStream err(stderr);
    err << "quorvane-cli: " << message << '\n';
    if (withUsage)
        err << Usage;
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    // The arguments are read from argv directly because the class of the application object,
    // created further down, depends on them.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // value(0) gives an empty string when there are no arguments, which matches no command and
    // ends in the last branch with the usage text. removeFirst must not run on an empty list,
    // hence the check.
    const QString command = arguments.value(0);
    if (!arguments.isEmpty())
        arguments.removeFirst();

    // Turning an HTML mail into text needs the GUI library's text layout, without a screen.
    std::unique_ptr<QCoreApplication> app;
    // A report gets the GUI application even for --csv, as only the command's name is looked at
    // here.
    if ((command == u"parse" && ParseCommand::needsGui(arguments)) || command == u"fetch" || command == u"report") {
        // Qt reads this variable while the QGuiApplication is constructed, so it has to be set
        // first. A value the user has set is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    try {
        QByteArray output;
        if (command == u"parse")
            output = ParseCommand::run(arguments);
        else if (command == u"amounts")
            output = AmountsCommand::run(arguments);
        else if (command == u"export") {
            // This file object lives only in this branch: its buffer is flushed when it closes,
            // before the shared print below writes to the same stdout.
            QFile standardOutput;
            if (!standardOutput.open(stdout, QIODevice::WriteOnly))
                return fail(QStringLiteral("cannot write to standard output"), CommandError::BadInput);
            output = ExportCommand::run(arguments, standardOutput);
            if (output.isEmpty()) // the rows went to standard output
                return 0;
        } else if (command == u"fetch") {
            const FetchCommand::Outcome fetched = FetchCommand::run(arguments);
            // The output is written and flushed before the failure is looked at, so a run that
            // fails part way still prints what it has, followed by the error line and a non-zero
            // code.
            std::fwrite(fetched.output.constData(), 1, size_t(fetched.output.size()), stdout);
            std::fflush(stdout);
            return fetched.failure.isEmpty() ? 0 : fail(fetched.failure, CommandError::BadInput);
        } else if (command == u"report") {
            output = ReportCommand::run(arguments);
        } else if (MaintenanceCommand::handles(command)) {
            // Handled like fetch: the output comes first, then the failure, and no newline is
            // added.
            const MaintenanceCommand::Outcome done = MaintenanceCommand::run(command, arguments);
            std::fwrite(done.output.constData(), 1, size_t(done.output.size()), stdout);
            std::fflush(stdout);
            return done.failure.isEmpty() ? 0 : fail(done.failure, CommandError::BadInput);
        } else if (command == u"account-test") {
            output = AccountTestCommand::run(arguments);
        } else
            return fail(command.isEmpty() ? QStringLiteral("no command given")
                                          : QStringLiteral("unknown command '%1'").arg(command),
                        CommandError::Usage, command.isEmpty());
        std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
        std::fputc('\n', stdout);
        return 0;
    } catch (const CommandError& e) {
        // A CommandError brings its own exit code; the two handlers below give BadInput.
        return fail(e.message(), e.exitCode());
    } catch (const StoreError& e) {
        return fail(e.message(), CommandError::BadInput);
    } catch (const MoneyRangeError& e) {
        return fail(e.message(), CommandError::BadInput);
    }
}
