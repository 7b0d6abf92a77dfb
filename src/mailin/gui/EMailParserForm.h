#pragma once

#include "shell/TableForm.h"

#include <QStringList>

// The parsers window: the parsers with their matching fields, the rule count as a link to the rules
// editor, copying a parser with its rules, deleting it with its rules, and importing parser files.
class TEMailParserForm : public TableForm
{
    Q_OBJECT

public:
    explicit TEMailParserForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TEMailParserForm() override;

    static void registerWindowKind(TDataModule1& dm);

    QAction* BuildParseRules() const { return m_buildRules; }
    QAction* CopyParser() const { return m_copy; }
    QAction* ImportParser() const { return m_import; }
    // The grid column of the rule count, which works as a link.
    static constexpr int RulesColumn = 2;

    // Opens the rules editor for the current parser; fromInspector: asked by the "Parse Rules" row.
    void BuildParseRulesExecute(bool fromInspector = false);
    void CopyParserExecute();
    void ImportParserExecute();

    // Tests: the files "&Import" reads instead of asking (empty: ask).
    static void setImportPathsForTests(const QStringList& paths);

protected:
    std::optional<CheckFailure> checkRecord() override;
    bool saveRecord(const RecordValues& before) override;
    std::optional<QString> deleteQuestion() override;
    void deleteRecord() override;
    void recordShown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // After parsers were added or removed: the lookup copy, the rules, the title and the sender count.
    void parsersChanged();
    void showRuleCount();

    QAction* m_buildRules;
    QAction* m_copy;
    QAction* m_import;
};
