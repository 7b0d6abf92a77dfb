#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class IniFile;
class QMdiArea;
class QMdiSubWindow;
class QWidget;

// What every table window hosted in the main window implements for placement and desktops. A window
// class derives from QWidget (or a subclass) and from ChildWindow; ChildWindows::open() wraps it in a
// QMdiSubWindow of the main window's area, restores its placement, applies the display settings and
// shows it. Placement keys live in a section named formKey() of the settings file or of a desktop file.
class ChildWindow
{
public:
    virtual ~ChildWindow();

    // The kind's key and the name of its placement section: the class name, e.g. "TProductsForm".
    virtual QString formKey() const = 0;

    // Reads the placement from the window's section of ini: "Left", "Top", "Width", "Height", "State"
    // (WindowPlacement). Windows with a sort box or a splitter override it, call this one and then read
    // "Sort" / "SplitterSnapped" / "SplitterPos". Called before the window is shown.
    virtual void RestoreFormSettings(const IniFile& ini);
    // Writes the placement into the window's section of ini (normal-size geometry, the state it had).
    // Overrides call this one and then write their own keys.
    virtual void SaveFormSettings(IniFile& ini);
    // Marks the window part of a desktop, then writes its placement into the desktop file being saved.
    void SaveDeskTop(IniFile& desktop);
    // Applies the display settings ("ShowBtnCaptions", grid and inspector colours). Called when the
    // window is created and whenever the settings change.
    virtual void SetUserSettings() {}
    // True when the window was opened by a desktop or saved into one; its placement then no longer goes
    // to the settings file when it closes.
    bool PartOfDeskTop() const { return m_partOfDeskTop; }
    void setPartOfDeskTop(bool on) { m_partOfDeskTop = on; }

    // Asked before the window closes ("Save Changes?" and the like); false keeps it open. The host asks
    // once; the window's own closeEvent must not ask again.
    virtual bool canClose() { return true; }
    // Another window asked for a new record at once ("No Products, Do you want to Add One Now?"); start
    // adding when the table is browsing.
    virtual void startAdding() {}

    // The designed size, used when the placement section has no "Width"/"Height".
    virtual QSize designedSize() const;

    // The QWidget this object is, and the subwindow hosting it (null before it is opened).
    QWidget* widget();
    const QWidget* widget() const;
    QMdiSubWindow* subWindow() const;
    // Closes the hosting subwindow (the window's "C&lose" action calls this, never QWidget::close()).
    bool closeWindow();

private:
    bool m_partOfDeskTop = false;
};

// The window kinds the main window can open, one global slot per kind: opening a kind that is open
// brings it to the front. A window group registers its kinds once at start (main.cpp calls the group's
// register function), e.g. registerWindowKind("TProductsForm", [] { return new TProductsForm; }).
namespace ChildWindows {
using Factory = std::function<QWidget*()>;

// The ten table windows that desktops save and open and that closing closes, in their fixed order.
const QStringList& desktopKinds();

void registerWindowKind(const QString& key, Factory open);
bool isRegistered(const QString& key);
// Forgets every registration (tests).
void clearRegistry();

// The area that hosts the windows (the main window sets it). Null means none: open() then fails.
void setArea(QMdiArea* area);
QMdiArea* area();

struct OpenOptions
{
    // Set when a desktop opens the window: placement is read from this desktop file and the window
    // is part of the desktop. Null: the settings file.
    const IniFile* desktop = nullptr;
    bool startAdding = false;
};
// Brings the open window of the kind to the front (restoring it when minimised), or creates it, restores
// its placement, applies the display settings and shows it. Null when the kind is not registered.
QWidget* open(const QString& key, const OpenOptions& options = {});
// The open window of the kind, or null.
ChildWindow* find(const QString& key);
// The open windows of desktopKinds(), in that order.
QList<ChildWindow*> openWindows();
// Closes every open window of desktopKinds() and lets them finish closing; true when none is left.
bool closeAll();
// SetUserSettings on every open window.
void applyUserSettings();
} // namespace ChildWindows
