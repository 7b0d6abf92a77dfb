#pragma once

#include "mailout/MailConnection.h"

#include <QCoreApplication>

#include <vmime/utility/progressListener.hpp>

#include <functional>

// Reports transfer progress to a callback and ends the transfer when the abort flag is set (vmime only
// checks its time-out handler while it waits, not while data flows).
class MailProgress : public vmime::utility::progressListener
{
public:
    MailProgress(std::shared_ptr<MailCallState> state, std::function<void(qint64)> report)
        : m_state(std::move(state)), m_report(std::move(report))
    {
    }
    void start(const size_t) override { report(0); }
    void progress(const size_t current, const size_t) override { report(current); }
    void stop(const size_t total) override { report(total); }

private:
    void report(size_t bytes)
    {
        if (m_report)
            m_report(static_cast<qint64>(bytes));
        // Lets an abort button be pressed while data flows.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        if (m_state->aborted) {
            m_state->expired = true;
            throw vmime::exceptions::operation_cancelled();
        }
    }

    std::shared_ptr<MailCallState> m_state;
    std::function<void(qint64)> m_report;
};
