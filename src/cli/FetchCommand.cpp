/*
 * Runs one mail fetch on the program folder's store and reports it as JSON lines. The folder lock
 * comes first, then the program state, whose settings the data module needs, then the open store
 * that MailFetch works on. A fetch without accounts or connection gives a failure message and no
 * lines; otherwise there is one line for each account and a closing line.
 */
#include "cli/FetchCommand.h"

#include "base/ProgramFolder.h"
#include "base/ProgramState.h"
#include "cli/CommandError.h"
#include "cli/CommandOptions.h"
#include "cli/InstanceLock.h"
#include "datamodule/DataMod.h"
#include "datamodule/MailFetch.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {
QByteArray line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}
} // namespace

namespace FetchCommand {

Outcome run(const QStringList& arguments)
{
    const CommandOptions options(arguments, {}, {});
    const QString programFolder = ProgramFolder::path();
    // Declared before the state and the data module, so it is released only after both are gone.
    const InstanceLock lock(programFolder, u"fetch there"_s);

    ProgramState state;
    state.start();
    ProgramFolder::createFolders();
    TDataModule1 dataModule(state.settings(), state.formats(), programFolder);
    dataModule.openStore();

    MailFetch fetch(dataModule);
    const MailFetch::Result result = fetch.run();
    Outcome outcome;
    if (result.outcome == MailFetch::Outcome::NoAccounts || result.outcome == MailFetch::Outcome::NoConnection) {
        outcome.failure = result.message;
        return outcome;
    }
    for (const MailFetch::AccountReport& account : result.accounts) {
        outcome.output += line({{u"account"_s, account.description},
                                {u"loggedIn"_s, account.loggedIn},
                                {u"found"_s, account.found},
                                {u"downloaded"_s, account.downloaded},
                                {u"stored"_s, account.stored},
                                {u"deletedFromServer"_s, account.deletedFromServer},
                                {u"errors"_s, QJsonArray::fromStringList(account.errors)}});
    }
    // An abort is told by this word alone: failure stays empty for it, as for a complete run.
    const char* end = result.outcome == MailFetch::Outcome::Complete  ? "complete"
                      : result.outcome == MailFetch::Outcome::Aborted ? "aborted"
                                                                      : "ended at log-in";
    outcome.output += line({{u"end"_s, QString::fromLatin1(end)}, {u"purged"_s, result.purged}});
    // The last account in the list is taken as the one that stopped the run, and its last error
    // becomes the failure. The fixed text serves when no account or no error was listed.
    if (result.outcome == MailFetch::Outcome::EndedAtLogin)
        outcome.failure = result.accounts.isEmpty() || result.accounts.last().errors.isEmpty()
                              ? u"the run ended at log-in"_s
                              : result.accounts.last().errors.last();
    dataModule.closeStore();
    return outcome;
}

} // namespace FetchCommand
