#include "shell/HelpWindow.h"

#include "shell/ToolIcons.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {
QPointer<HelpWindow> g_window;
} // namespace

// The pages are compiled into the library; a static library needs them registered by hand.
static void loadHelpPages()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(help);
        return true;
    }();
    Q_UNUSED(loaded);
}

HelpWindow::HelpWindow() : QWidget(nullptr, Qt::Window), m_browser(new QTextBrowser), m_find(new QLineEdit)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(ToolIcons::helpIcon());
    auto* bar = new QToolBar(this);
    QAction* back = bar->addAction(QStringLiteral("&Back"), m_browser, &QTextBrowser::backward);
    QAction* forward = bar->addAction(QStringLiteral("&Forward"), m_browser, &QTextBrowser::forward);
    back->setShortcut(QKeySequence::Back);
    forward->setShortcut(QKeySequence::Forward);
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
    connect(m_find, &QLineEdit::returnPressed, this, &HelpWindow::findNext);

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
    layout->addWidget(m_browser);
    resize(640, 560);
}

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
    Q_UNUSED(parent);
    if (!g_window)
        g_window = new HelpWindow;
    g_window->m_browser->setSource(pageFor(topic));
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
}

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
    m_find->selectAll();
}

void HelpWindow::findNext()
{
    const QString text = m_find->text();
    if (text.isEmpty())
        return;
    if (!m_browser->find(text)) {
        m_browser->moveCursor(QTextCursor::Start);
        m_browser->find(text);
    }
}
