#pragma once

#include "mailout/gui/KeyGenPromptForm.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

// Drives the key generation prompts that show while it lives, with real keys and clicks once a prompt is
// active: the actions in order, one per prompt, or one action for every prompt. A prompt beyond the actions,
// another dialog, or a prompt an action leaves open fails the test and is closed, so that a test never hangs
// in a modal loop.
class KeyGenPromptDriver
{
public:
    using Action = std::function<void(TGetKeyGenPromptForm&)>;
    struct EveryPrompt
    {
    };

    explicit KeyGenPromptDriver(QList<Action> actions) : m_actions(std::move(actions))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    explicit KeyGenPromptDriver(Action action) : KeyGenPromptDriver(QList<Action>{std::move(action)}) {}
    KeyGenPromptDriver(EveryPrompt, Action action) : KeyGenPromptDriver(std::move(action)) { m_repeat = true; }

    bool shown() const { return !m_pages.isEmpty(); }
    int count() const { return int(m_pages.size()); }
    QList<TGetKeyGenPromptForm::Page> pages() const { return m_pages; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (m_busy || !modal || modal == m_last)
            return;
        m_busy = true;
        m_last = modal;
        auto* form = qobject_cast<TGetKeyGenPromptForm*>(modal);
        if (!form || (!m_repeat && m_pages.size() == m_actions.size()) || !QTest::qWaitForWindowActive(form)) {
            ADD_FAILURE() << "unexpected dialog: " << modal->metaObject()->className();
            modal->close();
        } else {
            m_pages << form->page();
            m_actions[std::min(m_pages.size(), m_actions.size()) - 1](*form);
            if (!QTest::qWaitFor([form] { return !form->isVisible(); }, 3000)) {
                ADD_FAILURE() << "the prompt stayed open";
                form->reject();
            }
        }
        m_busy = false;
    }

    QList<Action> m_actions;
    bool m_repeat = false;
    QList<TGetKeyGenPromptForm::Page> m_pages;
    QPointer<QWidget> m_last;
    QTimer m_timer;
    bool m_busy = false;
};
