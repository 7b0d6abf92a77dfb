#pragma once

#include "mailin/ParseEngine.h"
#include "mailin/ParserDefinition.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class StoreDatabase;

// The test bench of one parser: runs its stored rules over mails picked from the EMails table and shows per
// rule the value delivered or why the rule was skipped, the token and the copied characters marked in the
// mail's text, and whether matching by sender and subject would choose this parser. "Keep as sample" stores
// the shown mail with the values it gave as a sample of the parser.
class TParserTestForm : public QWidget
{
    Q_OBJECT

public:
    TParserTestForm(StoreDatabase& database, int parserNum, QWidget* parent = nullptr);

    QTableWidget* mailList() const { return m_mails; }
    QTableWidget* ruleList() const { return m_rules; }
    QPlainTextEdit* textView() const { return m_text; }
    QLabel* matchLabel() const { return m_match; }
    QPushButton* runButton() const { return m_run; }
    QPushButton* keepButton() const { return m_keep; }

    // Column of the mail list that shows whether matching picks this parser, and the delivered count.
    static constexpr int MatchColumn = 3;
    static constexpr int DeliveredColumn = 4;

signals:
    // A sample was kept.
    void sampleKept(int sampleNum);

private:
    struct Mail
    {
        QString sender;
        QString subject;
        QString text; // the engine's text
    };

    void readMails();
    void runSelected();
    void showMail(int row);
    void showRule(int row);
    void keepSample();
    bool picksThisParser(const Mail& mail, QString* chosen) const;

    StoreDatabase& m_database;
    int m_parserNum;
    QList<ParserRule> m_ruleDefs;
    QList<ParserDefinition> m_parsers;
    QList<Mail> m_mailData;
    int m_shown = -1;
    QList<ParseEngine::RuleTrace> m_traces;
    ParsedValues m_values;

    QTableWidget* m_mails;
    QTableWidget* m_rules;
    QPlainTextEdit* m_text;
    QLabel* m_match;
    QPushButton* m_run;
    QPushButton* m_keep;
};
