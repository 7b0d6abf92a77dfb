/*
 * Opens, finds and closes the main window's child windows, with at most one subwindow per kind.
 * open() either brings up the existing subwindow or calls the registered factory, wraps the
 * result, restores its placement, applies the user settings and shows it. Closing goes through the
 * subwindow's closeEvent, which asks the child and saves its placement. One registry holds the
 * factories, the open subwindows and the area, and its guarded pointers turn null when a window is
 * destroyed.
 */
#include "shell/ChildWindow.h"

#include "base/IniFile.h"
#include "base/ProgramState.h"
#include "shell/WindowPlacement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace {

// Hosts one child window: asks it before closing and writes its placement to the settings file unless
// it is part of a desktop.
class ChildSubWindow : public QMdiSubWindow
{
public:
    ChildSubWindow(ChildWindow* child, QWidget* parent) : QMdiSubWindow(parent), m_child(child)
    {
        // Closing deletes the subwindow together with the child widget inside it, which also
        // empties its registry slot.
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The question comes first, so a refused close saves nothing.
        if (!m_child->canClose()) {
            event->ignore();
            return;
        }
        if (!m_child->PartOfDeskTop()) {
            // Without a current program state there is no settings file to write to, and the
            // window closes unsaved.
            if (ProgramState* state = ProgramState::current())
                m_child->SaveFormSettings(state->settings().ini());
        }
        QMdiSubWindow::closeEvent(event);
    }

private:
    // Not owned through this pointer: the child is deleted as the subwindow's widget.
    ChildWindow* m_child;
};

struct Registry
{
    QHash<QString, ChildWindows::Factory> factories;
    // A closed window's key stays in the hash, but its pointer reads as null, so no removal is
    // needed.
    QHash<QString, QPointer<QMdiSubWindow>> openSlots;
    QPointer<QMdiArea> area;
};

Registry& registry()
{
    // Created on first use, so registering does not depend on the order in which static objects
    // are built.
    static Registry instance;
    return instance;
}

QString normalisedKey(const QString& key)
{
    // Makes keys case-insensitive: "TProductsForm" and "tproductsform" share one factory and one
    // slot.
    return key.toLower();
}

ChildWindow* childOf(QMdiSubWindow* sub)
{
    // ChildWindow is not a QObject, so qobject_cast cannot reach it and a dynamic_cast across the
    // two bases is needed.
    return sub ? dynamic_cast<ChildWindow*>(sub->widget()) : nullptr;
}

} // namespace

ChildWindow::~ChildWindow() = default;

void ChildWindow::RestoreFormSettings(const IniFile& ini)
{
    QWidget* host = subWindow() ? static_cast<QWidget*>(subWindow()) : widget();
    const WindowPlacement::State state = WindowPlacement::restore(host, ini, formKey(), designedSize());
    // The function returns nothing, so the state is left on the host as a property, which open()
    // reads to show the window. An override that skips this base version would leave it unset.
    host->setProperty("quorvaneRestoredState", int(state));
}

void ChildWindow::SaveFormSettings(IniFile& ini)
{
    QWidget* host = subWindow() ? static_cast<QWidget*>(subWindow()) : widget();
    WindowPlacement::save(host, ini, formKey());
}

void ChildWindow::SaveDeskTop(IniFile& desktop)
{
    m_partOfDeskTop = true;
    // This is a virtual call, so keys written by overrides reach the desktop file as well.
    SaveFormSettings(desktop);
}

QSize ChildWindow::designedSize() const
{
    const QWidget* self = widget();
    const QSize hint = self->sizeHint().expandedTo(self->minimumSizeHint());
    // A hint of 600 by 400 becomes 608 by 430. A widget that offers no valid hint gets 640 by 480.
    return hint.isValid() ? hint + QSize(8, 30) : QSize(640, 480);
}

QWidget* ChildWindow::widget()
{
    return dynamic_cast<QWidget*>(this);
}

const QWidget* ChildWindow::widget() const
{
    return dynamic_cast<const QWidget*>(this);
}

QMdiSubWindow* ChildWindow::subWindow() const
{
    const QWidget* self = widget();
    // Hosting makes the subwindow the widget's parent, so the parent is enough to find it.
    return self ? qobject_cast<QMdiSubWindow*>(self->parentWidget()) : nullptr;
}

bool ChildWindow::closeWindow()
{
    // Closing the host runs its closeEvent and thus canClose(); the result is false when the child
    // refuses.
    if (QMdiSubWindow* sub = subWindow())
        return sub->close();
    return widget()->close();
}

namespace ChildWindows {

const QStringList& desktopKinds()
{
    static const QStringList kinds = {
        QStringLiteral("TUsersForm"),       QStringLiteral("TProductsForm"),    QStringLiteral("TRegistrationForm"),
        QStringLiteral("TRegIDForm"),       QStringLiteral("TRegReplysForm"),   QStringLiteral("TEMailParserForm"),
        QStringLiteral("TEMailForm"),       QStringLiteral("TFeesForm"),        QStringLiteral("TEMailNotesForm"),
        QStringLiteral("TBugForm"),
    };
    return kinds;
}

void registerWindowKind(const QString& key, Factory open)
{
    // Registering a key again replaces its factory, but a window already open is not affected.
    registry().factories.insert(normalisedKey(key), std::move(open));
}

bool isRegistered(const QString& key)
{
    return registry().factories.contains(normalisedKey(key));
}

void clearRegistry()
{
    registry().factories.clear();
}

void setArea(QMdiArea* area)
{
    registry().area = area;
}

QMdiArea* area()
{
    return registry().area;
}

ChildWindow* find(const QString& key)
{
    return childOf(registry().openSlots.value(normalisedKey(key)));
}

QWidget* open(const QString& key, const OpenOptions& options)
{
    Registry& r = registry();
    const QString slotKey = normalisedKey(key);
    // An open window is reused before the factory is looked up, so it is found even after
    // clearRegistry(). Its placement and desktop mark stay as they are.
    if (QMdiSubWindow* existing = r.openSlots.value(slotKey)) {
        if (existing->isMinimized())
            existing->showNormal();
        r.area->setActiveSubWindow(existing);
        existing->raise();
        existing->widget()->setFocus();
        if (options.startAdding)
            childOf(existing)->startAdding();
        return existing->widget();
    }
    const auto factory = r.factories.constFind(slotKey);
    // Checked before the factory runs, so no widget is created without a place to host it.
    if (factory == r.factories.cend() || !r.area)
        return nullptr;
    QWidget* widget = (*factory)();
    ChildWindow* child = dynamic_cast<ChildWindow*>(widget);
    if (!child) {
        // The factory hands over ownership, so a widget that is not a ChildWindow has to be
        // deleted here.
        delete widget;
        return nullptr;
    }
    auto* sub = new ChildSubWindow(child, r.area);
    // The widget is hosted before its placement is restored, because RestoreFormSettings applies
    // to the subwindow only once subWindow() can find it.
    sub->setWidget(widget);
    r.area->addSubWindow(sub);
    r.openSlots.insert(slotKey, sub);

    child->setPartOfDeskTop(options.desktop != nullptr);
    // A desktop file takes precedence over the settings file; with neither, the designed size is
    // used.
    const IniFile* ini = options.desktop;
    if (!ini && ProgramState::current())
        ini = &ProgramState::current()->settings().ini();
    WindowPlacement::State state = WindowPlacement::Normal;
    if (ini) {
        child->RestoreFormSettings(*ini);
        state = WindowPlacement::State(sub->property("quorvaneRestoredState").toInt());
    } else {
        sub->resize(child->designedSize());
    }
    child->SetUserSettings();
    // Shown only after size and settings are in place; focus and startAdding() follow once the
    // window is up.
    WindowPlacement::showIn(sub, state);
    r.area->setActiveSubWindow(sub);
    widget->setFocus();
    if (options.startAdding)
        child->startAdding();
    return widget;
}

QList<ChildWindow*> openWindows()
{
    QList<ChildWindow*> result;
    for (const QString& kind : desktopKinds()) {
        if (ChildWindow* child = find(kind))
            result.append(child);
    }
    return result;
}

bool closeAll()
{
    // The loop runs over a separate list, so closing windows does not disturb it, and it continues
    // past a window that refuses.
    for (ChildWindow* child : openWindows())
        child->closeWindow();
    // Closed subwindows are deleted later through the event queue. Without sending those events
    // now, they would still fill their slots and the check below would count them as open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return openWindows().isEmpty();
}

void applyUserSettings()
{
    Registry& r = registry();
    // Goes through every slot, so it also reaches kinds outside desktopKinds(); closed ones give
    // null and are skipped.
    for (const QPointer<QMdiSubWindow>& sub : std::as_const(r.openSlots)) {
        if (ChildWindow* child = childOf(sub))
            child->SetUserSettings();
    }
}

} // namespace ChildWindows
