#pragma once

#include <QApplication>
#include <QCursor>

// The wait cursor for as long as the object lives.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Lifts every override cursor while a dialog waits for the user, and puts them back after.
class WaitCursorPause
{
public:
    WaitCursorPause()
    {
        while (QApplication::overrideCursor()) {
            m_shapes.append(QApplication::overrideCursor()->shape());
            QApplication::restoreOverrideCursor();
        }
    }
    ~WaitCursorPause()
    {
        for (auto it = m_shapes.crbegin(); it != m_shapes.crend(); ++it)
            QApplication::setOverrideCursor(QCursor(*it));
    }
    WaitCursorPause(const WaitCursorPause&) = delete;
    WaitCursorPause& operator=(const WaitCursorPause&) = delete;

private:
    QList<Qt::CursorShape> m_shapes;
};
