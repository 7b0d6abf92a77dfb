#pragma once

#include <QWidget>

class QLineEdit;
class QTextBrowser;

// The program's help: its own HTML pages, resources under ":/help/" (one page per window, "contents"
// the table of contents), shown in one help window. A window group ships its pages in its own .qrc with
// the prefix "/help"; a topic is a page's name without ".html".
class HelpWindow : public QWidget
{
    Q_OBJECT

public:
    // Shows the topic's page in the help window, creating it when needed; an unknown topic shows the
    // contents.
    static void showTopic(QWidget* parent, const QString& topic);
    static HelpWindow* current();
    static void closeAll();
    // The resource address of a topic's page, or the contents when there is no such page.
    static QUrl pageFor(const QString& topic);

    QTextBrowser* browser() const { return m_browser; }
    void focusFind();

private:
    HelpWindow();
    void findNext();

    QTextBrowser* m_browser;
    QLineEdit* m_find;
};
