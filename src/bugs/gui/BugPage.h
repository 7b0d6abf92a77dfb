#pragma once

#include "bugs/BugFilter.h"
#include "shell/TableForm.h"

#include <QUrl>
#include <functional>
#include <memory>

class IniFile;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSplitter;
class TBugForm;

// One page of the tracker window: the bugs or the requests of the chosen product, with its own search bar,
// "Do Not Show" box, grid, inspector, text and notes panes, attachment list, filter panel and buttons. The
// frame runs the add, edit, save, cancel and delete sequences; the tracker window hosts two pages and shows
// one of them.
class TBugPage : public TableForm
{
    Q_OBJECT

public:
    TBugPage(TBugForm& form, TDataModule1& dm, bool request, QWidget* parent = nullptr);
    ~TBugPage() override;

    bool isRequest() const { return m_request; }
    // "Bug" or "Request": the start of the page's settings keys.
    QString keyPrefix() const;

    // The page's own actions (the standard ones are the frame's).
    QAction* FilterAction() const { return m_filterAction; }
    QAction* PrintAction() const { return m_printAction; }
    QAction* SelectAllAction() const { return m_selectAll; }
    QAction* UnSelectAllAction() const { return m_unselectAll; }

    // Widgets, for the window and for tests.
    QCheckBox* doNotShowBox() const { return m_doNotShow; }
    QLineEdit* issueBox() const { return m_issueBox; }
    QComboBox* priorityBox() const { return m_priorityBox; }
    QComboBox* sortList() const { return m_sortList; }
    QGroupBox* filterPanel() const { return m_filterPanel; }
    // Filter rows in the order Priority, Status, Type, OS (requests have no OS row).
    QCheckBox* filterCheck(int row) const { return m_filterChecks.value(row); }
    QComboBox* filterValue(int row) const { return m_filterValues.value(row); }
    QPlainTextEdit* textPane() const { return m_textPane; }
    QPlainTextEdit* notesPane() const { return m_notesPane; }
    QListWidget* attachmentList() const { return m_attachments; }
    // The attachment list shows this many names at most and scrolls beyond.
    static constexpr int MaxAttachmentRows = 5;
    QSplitter* leftSplitter() const { return m_leftSplitter; }

    // The filter as the panel and the "Do Not Show" box set it, and its expression.
    BugFilter filterValues() const;
    // Builds the filter, applies it to the table and drops hidden rows from the selection.
    void applyFilter();
    // Takes filter and sort settings off the table (the window closes).
    void removeFilter();

    // Limits the table to the product (0: none chosen) and the version lists to its versions.
    void setProduct(int productIndex);
    // The page is shown: its shortcuts (Next, Prior, Select All, UnSelect All) are live; hidden: they are taken off.
    void setShownPage(bool shown);
    // Chooses an order of the sort list: clears the search, switches the search control, re-applies the limit.
    void chooseSort(int item);

    void restoreFilterSettings(const IniFile& ini);
    void saveFilterSettings(IniFile& ini) const;
    void restoreLayout(const IniFile& ini, const QString& section);
    void saveLayout(IniFile& ini, const QString& section) const;

    // The record ids of the selected rows in the order they were selected; none selected: the current one.
    QList<qint64> printTargets();
    void PrintExecute();
    void FilterExecute();
    // Opens the file an attachment line names, when it is a bare name of a file in "Attachments".
    void openAttachment(const QString& line);

    // Tests: the folder the printouts go to as PDF files instead of the printer, and who opens attachments.
    static void setPrintFolderForTests(const QString& folder);
    using Opener = std::function<void(const QUrl&)>;
    static void setAttachmentOpener(Opener opener);

    bool browsingNow() const { return browsing(); }

protected:
    std::optional<QString> deleteQuestion() override;
    void recordShown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<InspectorRowDef> rows();
    void buildHeader();
    void buildPanes();
    void loadPanes();
    void paneEdited(QPlainTextEdit* pane, const QString& field);
    void searchIssue(const QString& text);
    void searchPriority(int item);
    QList<qint64> selectedIds() const;
    void selectIds(const QList<qint64>& ids);
    void printTo(const QString& folder, const QList<qint64>& ids);
    void fillFilterValues();

    TBugForm& m_form;
    bool m_request;
    int m_productIndex = 0;
    std::unique_ptr<TmeDBISAMTable> m_statuses;
    std::unique_ptr<TmeDBISAMTable> m_types;
    std::unique_ptr<TmeDBISAMTable> m_systems;
    std::unique_ptr<TmeDBISAMTable> m_versions;
    std::unique_ptr<TmeDBISAMTable> m_users;
    QAction* m_filterAction = nullptr;
    QAction* m_printAction = nullptr;
    QAction* m_selectAll = nullptr;
    QAction* m_unselectAll = nullptr;
    QHash<QAction*, QList<QKeySequence>> m_pageShortcuts;
    QCheckBox* m_doNotShow = nullptr;
    QLabel* m_searchLabel = nullptr;
    QLineEdit* m_issueBox = nullptr;
    QComboBox* m_priorityBox = nullptr;
    QComboBox* m_sortList = nullptr;
    QGroupBox* m_filterPanel = nullptr;
    QList<QCheckBox*> m_filterChecks;
    QList<QComboBox*> m_filterValues;
    QSplitter* m_leftSplitter = nullptr;
    QPlainTextEdit* m_textPane = nullptr;
    QPlainTextEdit* m_notesPane = nullptr;
    QListWidget* m_attachments = nullptr;
    bool m_loadingPanes = false;
};
