#pragma once

#include <QPair>
#include <QUrl>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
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
    // Registers the shell's pages (once; main calls it at start).
    static void loadPages();
    // The pages whose text holds every word of the text (case-insensitive), by title.
    static QList<QPair<QString, QUrl>> searchPages(const QString& text);

    QTextBrowser* browser() const { return m_browser; }
    QLineEdit* findBox() const { return m_find; }
    QListWidget* results() const { return m_results; }
    QLabel* searchStatus() const { return m_status; }
    void focusFind();

private:
    HelpWindow();
    // Searches every page, lists the matches and opens the first; says so when none matches.
    void searchAll();

    QTextBrowser* m_browser;
    QLineEdit* m_find;
    QListWidget* m_results;
    QLabel* m_status;
};
