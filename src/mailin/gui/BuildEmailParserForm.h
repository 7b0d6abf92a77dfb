#pragma once

#include "shell/TableForm.h"

#include <QPointer>
#include <QStringList>
#include <functional>

// The rules editor of one parser: its rules in run order, the inspector that follows the chosen positioning
// and data rule, the data item picked through the merge-field picker with each name used at most once per
// group, the save checks, the rule count kept in the parser, copying a rule and replacing all rules by a
// rules file.
class QPushButton;
class QTableWidget;
class TParserTestForm;

class TBuildEmailParserForm : public TableForm
{
    Q_OBJECT

public:
    explicit TBuildEmailParserForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TBuildEmailParserForm() override;

    // Shows the editor for the current parser as a modal window and returns when it was closed.
    static void runFor(TDataModule1& dm, QWidget* parent);
    // Tests: runs with the open editor inside runFor (it must close it).
    static void setOpenedHookForTests(std::function<void(TBuildEmailParserForm&)> hook);
    // Tests: what the merge-field picker and the file dialog of "&Replace" answer (empty: ask).
    static void setPickedFieldForTests(const QString& picked);
    static void setReplacePathForTests(const QString& path);

    QAction* CopyItem() const { return m_copy; }
    QAction* ReplaceParserItems() const { return m_replace; }
    QAction* GetDataItem() const { return m_getDataItem; }
    QAction* TestParser() const { return m_test; }
    // The open test bench, if any.
    TParserTestForm* testBench() const;
    // What re-running the samples after a change of rules gave differently, until accepted.
    QTableWidget* sampleChanges() const { return m_changes; }
    QPushButton* acceptChangesButton() const { return m_accept; }

    // The names used in a group (0 users, 1 registrations, 2 registration IDs), sorted, each once: the
    // stored rules of the parser, with the rule in edit as it now stands.
    QStringList usedNames(int group);

    void GetDataItemExecute();
    void CopyItemExecute();
    void ReplaceParserItemsExecute();
    void TestParserExecute();
    // Re-runs the parser's samples with its stored rules and lists what changed.
    void rerunSamples();
    void AcceptChangesExecute();

protected:
    std::optional<CheckFailure> checkRecord() override;
    bool saveRecord(const RecordValues& before) override;
    std::optional<QString> deleteQuestion() override;
    void deleteRecord() override;
    void recordShown() override;

private:
    // The inspector follows the positioning and the data rule of the rule shown.
    void followPositioning();
    void followDataRule();
    void fieldEdited(const QString& field);
    void setRowEnabled(const QString& field, bool on);
    void setRowCaption(const QString& field, const QString& caption);
    // Raises or lowers the parser's rule count.
    void addToRuleCount(int delta);

    QAction* m_copy;
    QAction* m_replace;
    QAction* m_getDataItem;
    QAction* m_test;
    QPointer<TParserTestForm> m_bench;
    QWidget* m_changesPanel;
    QTableWidget* m_changes;
    QPushButton* m_accept;
    int m_parserNum = 0;
};
