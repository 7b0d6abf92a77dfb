/*
 * Shows the built-in help pages in a single top-level window and searches them for words.
 * showTopic creates the window or reuses the open one, and pageFor turns a topic into a page
 * address, falling back to the contents page. A search goes from the find field through searchAll
 * to searchPages, whose hits fill the result list; selecting a hit loads its page into the
 * browser. The pages are resources, so both pageFor and searchPages register them before looking.
 */
#include "shell/HelpWindow.h"

#include "shell/ToolIcons.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The window deletes itself on close, and QPointer then turns null, so the next showTopic builds a
// new one instead of using a dead pointer.
QPointer<HelpWindow> g_window;
} // namespace

// The pages are compiled into the library; a static library needs them registered by hand.
static void loadHelpPages()
{
    // The static initializer runs once, however many callers come through here. Q_INIT_RESOURCE
    // cannot be used inside a namespace, which is why this function stands outside the one above.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(help);
        return true;
    }();
    Q_UNUSED(loaded);
}

void HelpWindow::loadPages()
{
    loadHelpPages();
}

HelpWindow::HelpWindow()
    : QWidget(nullptr, Qt::Window), m_browser(new QTextBrowser), m_find(new QLineEdit), m_results(new QListWidget),
      m_status(new QLabel)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(ToolIcons::helpIcon());
    auto* bar = new QToolBar(this);
    QAction* back = bar->addAction(QStringLiteral("&Back"), m_browser, &QTextBrowser::backward);
    QAction* forward = bar->addAction(QStringLiteral("&Forward"), m_browser, &QTextBrowser::forward);
    back->setShortcut(QKeySequence::Back);
    forward->setShortcut(QKeySequence::Forward);
    // A fresh browser has no history; the two signals connected below switch the buttons as it
    // grows or is walked.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    bar->addAction(QStringLiteral("&Contents"), this, [this] { m_browser->setSource(pageFor(QStringLiteral("contents"))); });
    bar->addSeparator();
    auto* findLabel = new QLabel(QStringLiteral("&Find: "));
    findLabel->setBuddy(m_find);
    bar->addWidget(findLabel);
    m_find->setClearButtonEnabled(true);
    m_find->setMaximumWidth(220);
    bar->addWidget(m_find);
    connect(m_find, &QLineEdit::returnPressed, this, &HelpWindow::searchAll);
    m_results->setObjectName(QStringLiteral("TopicResults"));
    m_results->setMaximumHeight(120);
    m_results->hide();
    m_status->setObjectName(QStringLiteral("TopicStatus"));
    m_status->setContentsMargins(6, 2, 6, 2);
    m_status->hide();
    // Clearing the list also arrives here, with a null item, and must leave the shown page alone.
    connect(m_results, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item)
            return;
        m_browser->setSource(item->data(Qt::UserRole).toUrl());
        // The words of a search may stand far apart on the page, so only the first is looked up:
        // for "restore backup" the view jumps to "restore".
        const QString first = m_find->text().split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
        // find() searches onward from the cursor, so it has to start at the top to reach the first
        // occurrence.
        m_browser->moveCursor(QTextCursor::Start);
        if (!first.isEmpty())
            m_browser->find(first);
    });

    m_browser->setOpenExternalLinks(true);
    m_browser->setSearchPaths({QStringLiteral(":/help")});
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        setWindowTitle(m_browser->documentTitle().isEmpty() ? QStringLiteral("Quorvane Help")
                                                            : QStringLiteral("Quorvane Help - ") + m_browser->documentTitle());
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_status);
    layout->addWidget(m_results);
    layout->addWidget(m_browser);
    resize(640, 560);
}

// Resource names are case-sensitive, so the topic is tried as given and then in lower case:
// "Backup" looks for Backup.html, then backup.html. An empty or unknown topic gives the contents
// page.
QUrl HelpWindow::pageFor(const QString& topic)
{
    loadHelpPages();
    for (const QString& name : {topic, topic.toLower()}) {
        const QString path = QStringLiteral(":/help/%1.html").arg(name);
        if (!name.isEmpty() && QFile::exists(path))
            return QUrl(QStringLiteral("qrc") + path);
    }
    return QUrl(QStringLiteral("qrc:/help/contents.html"));
}

void HelpWindow::showTopic(QWidget* parent, const QString& topic)
{
    // The window has no parent, so it does not close or get deleted along with the window that
    // asked for help.
    Q_UNUSED(parent);
    if (!g_window)
        g_window = new HelpWindow;
    g_window->m_browser->setSource(pageFor(topic));
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
}

// Null while no help window exists.
HelpWindow* HelpWindow::current()
{
    return g_window;
}

void HelpWindow::closeAll()
{
    if (g_window)
        g_window->close();
}

void HelpWindow::focusFind()
{
    m_find->setFocus();
    // Selecting the old text lets the next typing replace it.
    m_find->selectAll();
}

// A page matches when it contains every word, in any order and regardless of case. Words match as
// parts of longer ones too, so "back" finds "backup". Text without words finds nothing.
QList<QPair<QString, QUrl>> HelpWindow::searchPages(const QString& text)
{
    loadHelpPages();
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<QPair<QString, QUrl>> found;
    if (words.isEmpty())
        return found;
    QDirIterator pages(QStringLiteral(":/help"), {QStringLiteral("*.html")}, QDir::Files);
    while (pages.hasNext()) {
        const QString path = pages.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QTextDocument page;
        // The page is parsed and searched as plain text, so tag names and attributes do not count
        // as hits.
        page.setHtml(QString::fromUtf8(file.readAll()));
        const QString plain = page.toPlainText();
        bool all = true;
        for (const QString& w : words)
            all = all && plain.contains(w, Qt::CaseInsensitive);
        if (!all)
            continue;
        QString title = page.metaInformation(QTextDocument::DocumentTitle);
        // A page without a title is listed under its file name.
        if (title.isEmpty())
            title = QFileInfo(path).completeBaseName();
        found.append({title, QUrl(QStringLiteral("qrc") + path)});
    }
    // The directory iterator promises no order, so the hits are sorted by title.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    return found;
}

void HelpWindow::searchAll()
{
    const QString text = m_find->text().trimmed();
    // The old hits go first, so that an emptied or failed search leaves none behind.
    m_results->clear();
    if (text.isEmpty()) {
        m_results->hide();
        m_status->hide();
        return;
    }
    const QList<QPair<QString, QUrl>> found = searchPages(text);
    // The count is filled in before the user's text, so a "%1" typed into the field is not taken
    // for a placeholder.
    m_status->setText(found.isEmpty() ? QStringLiteral("No topic contains \"%1\".").arg(text)
                                      : QStringLiteral("%1 topic(s) contain \"%2\":").arg(found.size()).arg(text));
    m_status->show();
    m_results->setVisible(!found.isEmpty());
    for (const auto& [title, url] : found) {
        auto* item = new QListWidgetItem(title, m_results);
        item->setData(Qt::UserRole, url);
    }
    // Making the first row current fires currentItemChanged, which opens the first hit without a
    // click.
    if (!found.isEmpty())
        m_results->setCurrentRow(0);
}
