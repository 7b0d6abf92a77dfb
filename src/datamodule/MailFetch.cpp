/*
 * Drives one mail fetch as a chain of passes over a single cursor on the EMails table. `run` walks
 * the accounts; for each one `visitAccount` logs in, `scan` sorts the maildrop into known and new
 * messages, and `download` fetches the new ones and stores them through MailStoring. Deletions are
 * only marked on the way and take effect when the connection closes, after which the matching
 * tombstones go. `purge` comes last and relies on `scan` having stamped the tombstones still on
 * the server with `m_runDate`, so it needs a complete run and a full scan of the account.
 */
#include "datamodule/MailFetch.h"

#include "base/InternetConnection.h"
#include "datamodule/DataMod.h"
#include "datamodule/MailAccounts.h"
#include "datamodule/MailStoring.h"
#include "mailin/ParserMatcher.h"
#include "mailin/ParserTables.h"
#include "mailout/MailErrors.h"
#include "mailout/TmsMessage.h"
#include "mailout/TmsPOPClient.h"
#include "store/StoreError.h"
#include "store/meDBISAMTable.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
constexpr int PolicyNever = 0;
constexpr int PolicyAfterRetrieved = 1;
constexpr int PolicyAfterDeleted = 2;
} // namespace

// What one account's connection has asked of the server: the messages to download and the tombstones to
// remove once the server has committed their deletion.
struct MailFetch::Pending
{
    // `index` counts within this connection's maildrop and means nothing after it closes. The id
    // is kept beside it because a fallback id would cost another header request.
    struct Download
    {
        int index = 0;
        QString uniqueId;
    };
    QList<Download> downloads;
    QList<TmeDBISAMTable::Bookmark> tombstones;
};

MailFetch::MailFetch(TDataModule1& dataModule, QObject* parent)
    : QObject(parent), m_dm(dataModule), m_clock([] { return QDateTime::currentDateTime(); })
{}

MailFetch::~MailFetch() = default;

void MailFetch::abort()
{
    if (!m_running || m_abort)
        return;
    // The flag stops the loops between messages, while the client's own abort breaks off a
    // transfer under way. It is set first, so code unwinding from that transfer already sees it.
    m_abort = true;
    m_dm.POPClient.abort();
}

void MailFetch::addError(const QString& text, AccountReport& report)
{
    report.errors << text;
    emit errorLine(text);
}

MailFetch::Result MailFetch::run()
{
    Result result;
    if (m_running)
        return result;
    TmeDBISAMTable& accounts = *m_dm.Pop3Table;
    if (accounts.isEmpty()) {
        result.outcome = Outcome::NoAccounts;
        result.message = u"No POP3 Accounts have been setup"_s;
        return result;
    }
    // Taken once, so that a run crossing midnight still stamps and purges by one date.
    m_runDate = m_clock().date();
    if (!InternetConnection::isConnected()) {
        result.outcome = Outcome::NoConnection;
        result.message = u"Please Log onto your Internet Provider before attempting this process"_s;
        return result;
    }

    m_running = true;
    m_abort = false;
    emit activeLabelChanged(u"Active = None"_s);
    emit statusLabelChanged(u"Initializing"_s);
    m_mails = TmeDBISAMTable::openCursor(m_dm.database(), u"EMails.DAT"_s, u"EMailsTableIndex1"_s);
    m_parsers = ParserTables::readParsers(m_dm.database());
    TmsPOPClient& pop = m_dm.POPClient;
    const auto progress = connect(&pop, &MailClient::transferProgress, this, &MailFetch::progressChanged);

    // The loop moves the data module's shared accounts table, because `loadPOPClient` reads the
    // current record; the former place is restored afterwards.
    const TmeDBISAMTable::Bookmark accountBefore = accounts.getBookmark();
    QList<int> loggedInto;
    bool endedAtLogin = false;
    for (accounts.first(); !accounts.eof() && !m_abort && !endedAtLogin; accounts.next()) {
        if (!accounts.value(u"CheckEmail"_s).toBool())
            continue;
        AccountReport report;
        report.popNum = accounts.value(u"PopNum"_s).toInt();
        report.description = accounts.value(u"Description"_s).toString();
        try {
            visitAccount(accounts, report);
        } catch (const EWinsockError& e) {
            // Only a log-in failure reaches here: the line is down, so no other account is tried.
            addError(u"%1 => %2"_s.arg(report.description, QString::fromUtf8(e.what())), report);
            endedAtLogin = true;
        }
        if (report.loggedIn)
            loggedInto << report.popNum;
        result.accounts << report;
    }
    if (accounts.bookmarkValid(accountBefore))
        accounts.gotoBookmark(accountBefore);

    if (endedAtLogin)
        result.outcome = Outcome::EndedAtLogin;
    else if (m_abort)
        result.outcome = Outcome::Aborted;
    else {
        result.outcome = Outcome::Complete;
        result.purged = purge(loggedInto);
    }

    // The client outlives the run, so a connection left in place would report each progress step
    // twice in the next run.
    disconnect(progress);
    pop.writeTranscript();
    m_mails.reset();
    m_parsers.clear();
    m_running = false;
    return result;
}

void MailFetch::visitAccount(TmeDBISAMTable& accounts, AccountReport& report)
{
    emit activeLabelChanged(u"Active = "_s + report.description);
    emit statusLabelChanged(u"Logging into Server"_s);
    const bool matchParserOnly = accounts.value(u"RetrieveMatchParserOnly"_s).toBool();
    if (matchParserOnly && m_parsers.isEmpty()) {
        addError(u"No Parsers Defined & %1 is set only to retrieve Emails matching an Email Parser."_s.arg(
                     report.description),
                 report);
        return;
    }
    const int policy = accounts.value(u"DeleteFromServer"_s).toInt();
    TmsPOPClient& pop = m_dm.POPClient;
    Pending pending;
    int count = 0;
    try {
        MailAccounts::loadPOPClient(m_dm);
        count = pop.login();
    } catch (const EWinsockError&) {
        throw; // the caller ends the run
    } catch (const EMailAbortedError&) {
        return;
    } catch (const EMailError& e) {
        addError(QString::fromUtf8(e.what()), report);
        if (pop.isConnected())
            pop.disconnect();
        return;
    }
    try {
        // If `scan` throws, `loggedIn` stays false: tombstones it did not reach still carry an
        // older date, and a purge would take them for gone from the server. A failure in
        // `download` does no such harm, as the stamps are complete by then.
        scan(report.popNum, policy, matchParserOnly, count, report, pending);
        // Logged into means the scan saw the whole maildrop (an aborted run purges nothing anyway).
        report.loggedIn = !m_abort;
        download(report.popNum, policy, report, pending);
    } catch (const EMailAbortedError&) {
        // The user's abort: nothing to report.
    } catch (const EMailError& e) {
        addError(QString::fromUtf8(e.what()), report);
    } catch (const StoreError& e) {
        addError(e.message(), report);
    }
    // After an error the session is still closed in the normal way if the connection holds, so
    // messages already stored and marked get deleted. If closing fails, the tombstones stay and a
    // later scan can mark their messages again.
    const int marked = pop.markedCount();
    if (pop.isConnected() && pop.disconnect()) {
        report.deletedFromServer = marked;
        // The server has deleted the messages: their tombstones have served.
        for (TmeDBISAMTable::Bookmark tombstone : std::as_const(pending.tombstones))
            if (m_mails->gotoBookmark(tombstone))
                m_mails->deleteRecord();
    }
}

void MailFetch::scan(int popNum, int policy, bool matchParserOnly, int count, AccountReport& report, Pending& pending)
{
    TmsPOPClient& pop = m_dm.POPClient;
    TmsMessage& message = m_dm.EMailMessage;
    pop.setMailMessage(&message);
    emit statusLabelChanged(u"Found %1 new Emails"_s.arg(0));
    emit progressMaximumChanged(count);
    for (int i = 0; i < count && !m_abort; ++i) {
        pop.selectMessage(i);
        QString id = pop.uniqueId();
        bool headersRead = false;
        // Without an id from the server one is made from the headers, so those must be read first;
        // `headersRead` spares the parser check below a second request.
        if (id.isEmpty()) {
            message.clear();
            pop.retrieveHeaders();
            headersRead = true;
            id = message.fallbackUniqueId();
        }
        // The key is `Deleted`, `PopNum`, `UniqueID`: true finds a tombstone, false a mail still
        // held. The stamp is renewed whatever the policy, or `purge` would drop the tombstone and
        // a later run would fetch the deleted mail again.
        if (m_mails->findKey({true, popNum, id})) {
            m_mails->edit();
            m_mails->setValue(u"OnServerAsOf"_s, m_runDate);
            m_mails->post();
            if (policy == PolicyAfterDeleted || policy == PolicyAfterRetrieved) {
                pop.deleteMessage();
                pending.tombstones << m_mails->getBookmark();
            }
        } else if (m_mails->findKey({false, popNum, id})) {
            // Held already; under "After Retrieved" a copy left by an earlier connection that never
            // reached QUIT is deleted now.
            if (policy == PolicyAfterRetrieved)
                pop.deleteMessage();
        } else {
            // A message that matches no parser leaves no record, so later runs read its headers
            // and decide anew.
            if (matchParserOnly) {
                if (!headersRead) {
                    message.clear();
                    pop.retrieveHeaders();
                }
                if (!ParserMatcher::match(m_parsers, message.senderAddress(), message.subject())) {
                    emit progressChanged(i + 1);
                    continue;
                }
            }
            // Queued rather than fetched at once, so that the download label can give the total.
            pending.downloads << Pending::Download{i, id};
            ++report.found;
            emit statusLabelChanged(u"Found %1 new Emails"_s.arg(report.found));
        }
        emit progressChanged(i + 1);
    }
}

void MailFetch::download(int popNum, int policy, AccountReport& report, Pending& pending)
{
    TmsPOPClient& pop = m_dm.POPClient;
    TmsMessage& message = m_dm.EMailMessage;
    const Settings& settings = m_dm.settings();
    const QString programFolder = QFileInfo(settings.fileName()).absolutePath();
    int running = 0;
    for (const Pending::Download& item : std::as_const(pending.downloads)) {
        if (m_abort)
            return;
        pop.selectMessage(item.index);
        const qint64 size = pop.size();
        // The progress scale changes here from messages in the maildrop to the size of this one
        // message.
        emit progressMaximumChanged(size);
        emit progressChanged(0);
        emit statusLabelChanged(u"Downloading %1 of %2"_s.arg(++running).arg(pending.downloads.size()));
        message.clear();
        pop.retrieve();
        ++report.downloaded;

        MailStoring::Target target;
        target.popNum = popNum;
        target.uniqueId = item.uniqueId;
        target.size = size;
        target.runDate = m_runDate;
        target.now = m_clock();
        target.attachmentFolder = QDir(programFolder).filePath(u"Attachments"_s);
        target.saveAttachments = settings.saveAttachments;
        const MailStoring::Outcome outcome = MailStoring::store(*m_mails, message, target);
        for (const QString& line : outcome.errors)
            addError(line, report);
        // The server copy is marked only once the record is posted. After a failed store the
        // message stays unknown here, so the next run tries it again.
        if (outcome.result == MailStoring::Outcome::Stored) {
            ++report.stored;
            if (policy == PolicyAfterRetrieved)
                pop.deleteMessage();
        }
    }
}

int MailFetch::purge(const QList<int>& popNums)
{
    int purged = 0;
    for (int popNum : popNums) {
        m_mails->setRange({true, popNum}, {true, popNum});
        m_mails->first();
        while (!m_mails->eof()) {
            // A tombstone stamped yesterday was not met by this run's scan and goes. One stamped
            // by an earlier run today stays until a run on a later date, even if its message has
            // since left the server.
            if (m_mails->value(u"OnServerAsOf"_s).toDate() != m_runDate) {
                // Deleting brings the cursor to the following record, so `next` is called only
                // when the record stays; calling it here too would skip one.
                m_mails->deleteRecord();
                ++purged;
            } else {
                m_mails->next();
            }
        }
        m_mails->cancelRange();
    }
    return purged;
}
