#pragma once

#include "mailout/MailServerSettings.h"
#include "mailout/MailTranscript.h"

#include <exception>
#include <memory>

#include <vmime/net/service.hpp>
#include <vmime/net/session.hpp>

// What a client shares with the handlers it gives vmime: the abort flag and the time-out state.
struct MailCallState
{
    bool aborted = false;
    // Set once a wait ran out or was aborted: every later wait ends at once, so closing a dead connection
    // does not wait a second full time-out.
    bool expired = false;
    int timeoutMs = 60000;
    // The server's latest reply line: vmime's log-in errors do not always carry it.
    std::string lastReply;
};

// The plumbing both clients share on top of vmime: session, TLS and certificate check, time-outs that keep
// the program's events flowing, the transcript, and the translation of vmime's errors into ours.
class MailConnection
{
public:
    enum class Protocol { Pop3, Smtp };

    explicit MailConnection(Protocol protocol);

    MailServerSettings settings;
    const std::shared_ptr<MailTranscript> transcript = std::make_shared<MailTranscript>();
    const std::shared_ptr<MailCallState> state = std::make_shared<MailCallState>();

    bool implicitTls() const;
    // A fresh session with the server address, TLS and log-in properties of the settings.
    vmime::shared_ptr<vmime::net::session> newSession() const;
    vmime::utility::url url() const;
    // Certificate check, time-out handler and transcript for a service about to connect.
    void prepare(const vmime::shared_ptr<vmime::net::service>& service);
    // Called before each operation: clears the abort flag of an earlier call.
    void startCall();

    // Rethrows error as `EmsServerError`, `EWinsockError` or another EMailError with a clear text.
    [[noreturn]] void fail(std::exception_ptr error) const;

private:
    QString describeServer() const;

    Protocol m_protocol;
};
