#pragma once

#include "mailin/ParserDefinition.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TDataModule1;
class TmeDBISAMTable;

// "&Get": fetches new mail from every POP3 account that takes part, in the accounts' order, keeps per account
// the bookkeeping that fetches each server message once (tombstones carry the run's date while their message
// is on the server) and deletes server copies by the account's policy. Runs on the calling thread; labels,
// progress and error lines are reported through signals, so the mail window and quorvane-cli drive the same
// run. abort() stops the run within a second, also in the middle of a transfer.
class MailFetch : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        NoAccounts,
        NoConnection,
        // Every account was visited; tombstones no longer on the server were purged.
        Complete,
        Aborted,
        // A socket error at log-in ended the run; nothing was purged.
        EndedAtLogin
    };

    struct AccountReport
    {
        int popNum = 0;
        QString description;
        bool loggedIn = false;
        // New messages the scan marked for download.
        int found = 0;
        int downloaded = 0;
        int stored = 0;
        // Server copies whose deletion the server committed (its QUIT was accepted).
        int deletedFromServer = 0;
        QStringList errors;
    };

    struct Result
    {
        Outcome outcome = Outcome::Complete;
        // For NoAccounts and NoConnection: what to tell the user.
        QString message;
        QList<AccountReport> accounts;
        int purged = 0;
    };

    explicit MailFetch(TDataModule1& dataModule, QObject* parent = nullptr);
    ~MailFetch() override;

    // The clock the run's date and missing mail dates come from; the system clock by default.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    Result run();
    bool isRunning() const { return m_running; }

public slots:
    void abort();

signals:
    // "Active = None", "Active = " + the account's description.
    void activeLabelChanged(const QString& text);
    // "Initializing", "Logging into Server", "Found %d new Emails", "Downloading %d of %d".
    void statusLabelChanged(const QString& text);
    void progressMaximumChanged(qint64 maximum);
    void progressChanged(qint64 value);
    void errorLine(const QString& text);

private:
    struct Pending;
    void visitAccount(TmeDBISAMTable& accounts, AccountReport& report);
    void scan(int popNum, int policy, bool matchParserOnly, int count, AccountReport& report, Pending& pending);
    void download(int popNum, int policy, AccountReport& report, Pending& pending);
    int purge(const QList<int>& popNums);
    void addError(const QString& text, AccountReport& report);

    TDataModule1& m_dm;
    std::function<QDateTime()> m_clock;
    std::unique_ptr<TmeDBISAMTable> m_mails;
    QList<ParserDefinition> m_parsers;
    QDate m_runDate;
    bool m_running = false;
    bool m_abort = false;
};
