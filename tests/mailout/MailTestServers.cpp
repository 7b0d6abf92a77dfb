/*
 * Finds the running mail servers and gives tests access to their mailbox and records through the
 * file system. find() reads the pairs of servers.env into one shared object and checks that the
 * server processes live; the other methods look up their paths in those values, so they depend on
 * a successful find(). Mail goes in as files in a maildir, and what the servers got comes back as
 * numbered JSON files or JSON lines.
 */
#include "MailTestServers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
bool processRuns(const QString& pid)
{
    bool ok = false;
    const int number = pid.toInt(&ok);
    // Signal 0 sends nothing and just tests whether the process can be signalled. Zero and
    // negative numbers are kept out because kill() takes them as process groups.
    if (!ok || number <= 0 || ::kill(number, 0) != 0)
        return false;
    QFile stat(u"/proc/%1/stat"_s.arg(number));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // A process that has ended but was not yet waited for still answers signal 0. Its state
        // letter follows the command name in brackets, which may itself contain a bracket, so the
        // last one counts: in "12 (a) b) Z" the Z stands two places after it.
        const qsizetype close = text.lastIndexOf(')');
        if (close > 0 && text.mid(close + 2, 1) == "Z")
            return false;
    }
    return true;
}

QList<QJsonObject> jsonLines(const QString& path, int port)
{
    QList<QJsonObject> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A line still being written does not parse yet and is left for the next read.
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (!record.isEmpty() && (port == 0 || record.value(u"port"_s).toInt() == port))
            records << record;
    }
    return records;
}
} // namespace

const MailTestServers* MailTestServers::find(QString* whyNot)
{
    // One object for the whole process: a later call refills the values that pointers returned
    // earlier also read.
    static MailTestServers servers;
    const QString folder = qEnvironmentVariable("QUORVANE_TEST_SERVERS");
    if (folder.isEmpty()) {
        *whyNot = u"QUORVANE_TEST_SERVERS is not set: start the servers with scripts/test-servers.sh"_s;
        return nullptr;
    }
    QFile env(QDir(folder).filePath(u"servers.env"_s));
    if (!env.open(QIODevice::ReadOnly)) {
        *whyNot = u"the test servers are not running (no %1)"_s.arg(env.fileName());
        return nullptr;
    }
    servers.m_values.clear();
    for (const QByteArray& line : env.readAll().split('\n')) {
        // Cut at the first equals sign, so a value may contain more of them: "A=b=c" gives A and
        // "b=c". Blank lines have none and are passed over.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            servers.m_values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    if (!processRuns(servers.value(u"DOVECOT_PID"_s)) || !processRuns(servers.value(u"SMTPD_PID"_s)) ||
        !processRuns(servers.value(u"PROXY_PID"_s))) {
        *whyNot = u"the test servers in %1 have stopped"_s.arg(folder);
        return nullptr;
    }
    return &servers;
}

void MailTestServers::clearMailbox() const
{
    // A maildir holds newly delivered messages in new and those a server has taken up in cur.
    for (const char* sub : {"new", "cur"}) {
        QDir dir(QDir(value(u"MAILDIR"_s)).filePath(QString::fromLatin1(sub)));
        for (const QString& name : dir.entryList(QDir::Files))
            dir.remove(name);
    }
}

void MailTestServers::deliver(const QByteArray& message) const
{
    static int counter = 0;
    const QDir maildir(value(u"MAILDIR"_s));
    const QString name = u"%1.M%2P%3.quorvane-test"_s.arg(time(nullptr)).arg(++counter).arg(getpid());
    // Written in tmp and renamed at the end, so the server does not find a half-written file in
    // new.
    const QString temporary = maildir.filePath(u"tmp/"_s + name);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size())
        qFatal("cannot write a test message into the mailbox");
    file.close();
    const int uid = value(u"MAIL_UID"_s).toInt();
    // The owner changes before the rename, so the message already belongs to the mail user when it
    // appears in new. The user's number serves as group number too.
    if (::chown(QFile::encodeName(temporary).constData(), uid, uid) != 0)
        qFatal("cannot hand a test message to the mail user");
    QFile::rename(temporary, maildir.filePath(u"new/"_s + name));
}

QList<QJsonObject> MailTestServers::received() const
{
    QList<QJsonObject> messages;
    const QDir dir(value(u"SMTP_RECEIVED"_s));
    // Files are numbered from 1 without gaps; the first one that cannot be opened ends the list.
    for (int n = 1;; ++n) {
        QFile file(dir.filePath(u"%1.json"_s.arg(n)));
        if (!file.open(QIODevice::ReadOnly))
            break;
        messages << QJsonDocument::fromJson(file.readAll()).object();
    }
    return messages;
}

QByteArray MailTestServers::receivedFile(const QString& name) const
{
    QFile file(QDir(value(u"SMTP_RECEIVED"_s)).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString MailTestServers::resolveEntry(const QString& name, int port) const
{
    return u"%1:%2:%3"_s.arg(name).arg(port).arg(host());
}

QList<QJsonObject> MailTestServers::smtpLog(int port) const
{
    return jsonLines(value(u"SMTP_LOG"_s), port);
}

QList<QJsonObject> MailTestServers::pop3ProxyLog(int port) const
{
    return jsonLines(value(u"POP3_PROXY_LOG"_s), port);
}
