/*
 * Traces one parser's rules over the stored mails and fills three linked panes from the result.
 * The constructor loads the rules, all parsers and the mails once, and from then on a row number
 * of the mail grid is also the index into m_mailData. Choosing a mail runs showMail, which leaves
 * its traces and values in m_traces and m_values. Choosing a rule runs showRule, which paints
 * positions from m_traces, and keepSample stores m_values, so both depend on the last showMail.
 * runSelected only writes two summary columns and then shows the current mail again.
 */
#include "mailin/gui/ParserTestForm.h"

#include "datamodule/MailStoring.h"
#include "mailin/BodyText.h"
#include "mailin/ParserMatcher.h"
#include "mailin/ParserSamples.h"
#include "mailin/ParserTables.h"
#include "shell/MessageBox.h"
#include "store/meDBISAMTable.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBlock>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The column count follows from the headers, and whole rows are selected because runSelected asks
// for selected rows. The caller sets the selection mode.
QTableWidget* makeTable(const QStringList& headers, QWidget* parent)
{
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

void setCell(QTableWidget* table, int row, int column, const QString& text)
{
    // The table owns the item and deletes the one it replaces, so writing a cell again on a later
    // run leaks nothing.
    table->setItem(row, column, new QTableWidgetItem(text));
}

QString groupName(DataItemGroup group)
{
    switch (group) {
    case DataItemGroup::Users:
        return u"Users"_s;
    case DataItemGroup::Registrations:
        return u"Registrations"_s;
    case DataItemGroup::RegistrationIds:
        return u"Registration IDs"_s;
    }
    // A value outside the three cases gives an empty name, and the Data Item cell then holds just
    // a blank and the item.
    return {};
}

// A value as one line of a list: line breaks made visible.
QString shown(const QString& value)
{
    QString text = value;
    text.replace(u'\r', u'\x21B5');
    return text;
}

} // namespace

TParserTestForm::TParserTestForm(StoreDatabase& database, int parserNum, QWidget* parent)
    : QWidget(parent), m_database(database), m_parserNum(parserNum)
{
    // The flag makes this a window of its own even with a parent, which the window modality below
    // needs in order to block that parent.
    setWindowFlag(Qt::Window);
    setWindowModality(Qt::WindowModal);
    // The object deletes itself when closed, so it must be created with new and not used after
    // closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"Test EMail Parser"_s);
    resize(900, 620);

    // Read once and kept unchanged, so every trace of this window uses the same rules in the same
    // order.
    m_ruleDefs = ParserTables::readRules(m_database, m_parserNum);
    m_parsers = ParserTables::readParsers(m_database);

    // The order of these headers must agree with MatchColumn (3) and DeliveredColumn (4), through
    // which runSelected writes.
    m_mails = makeTable({u"Date"_s, u"Sender"_s, u"Subject"_s, u"Picks This Parser"_s, u"Rules Delivered"_s}, this);
    m_mails->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_rules = makeTable({u"Rule"_s, u"Data Item"_s, u"Value"_s, u"Skipped Because"_s}, this);
    m_rules->setSelectionMode(QAbstractItemView::SingleSelection);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_match = new QLabel(this);
    m_run = new QPushButton(u"&Run"_s, this);
    m_keep = new QPushButton(u"Keep as &sample"_s, this);
    m_keep->setEnabled(false);
    auto* close = new QPushButton(u"C&lose"_s, this);

    auto* lower = new QSplitter(Qt::Horizontal, this);
    lower->addWidget(m_rules);
    lower->addWidget(m_text);
    auto* panes = new QSplitter(Qt::Vertical, this);
    panes->addWidget(m_mails);
    panes->addWidget(lower);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_match, 1);
    buttons->addWidget(m_run);
    buttons->addWidget(m_keep);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panes, 1);
    layout->addLayout(buttons);

    connect(m_run, &QPushButton::clicked, this, &TParserTestForm::runSelected);
    connect(m_keep, &QPushButton::clicked, this, &TParserTestForm::keepSample);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // The signal also comes when only the column changes, which traces the same mail again with
    // the same result. The row is -1 when no cell is current, and both slots accept that.
    connect(m_mails, &QTableWidget::currentCellChanged, this, [this](int row) { showMail(row); });
    connect(m_rules, &QTableWidget::currentCellChanged, this, [this](int row) { showRule(row); });
    readMails();
}

void TParserTestForm::readMails()
{
    // The mails of every mailbox, newest first; deleted ones (tombstones) hold no text worth testing.
    const auto cursor = TmeDBISAMTable::openCursor(m_database, u"EMails.DAT"_s, u"DateDesc"_s);
    QList<QPair<QDateTime, Mail>> mails;
    for (cursor->first(); !cursor->eof(); cursor->next()) {
        if (cursor->value(u"Deleted"_s).toBool())
            continue;
        mails.append({cursor->value(u"Date"_s).toDateTime(),
                      {cursor->value(u"SenderAddress"_s).toString(), cursor->value(u"Subject"_s).toString(),
                       MailStoring::engineText(cursor->value(u"Body"_s).toString())}});
    }
    // Mails of equal date keep the cursor's order. Sorting must come before the loop below, which
    // fills the grid and m_mailData together and so ties row to index.
    std::stable_sort(mails.begin(), mails.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    m_mails->setRowCount(int(mails.size()));
    for (int row = 0; row < mails.size(); ++row) {
        const auto& [date, mail] = mails[row];
        setCell(m_mails, row, 0, QLocale().toString(date, QLocale::ShortFormat));
        setCell(m_mails, row, 1, mail.sender);
        setCell(m_mails, row, 2, mail.subject);
        m_mailData.append(mail);
    }
    m_mails->resizeColumnsToContents();
}

bool TParserTestForm::picksThisParser(const Mail& mail, QString* chosen) const
{
    // All parsers compete here, not just the tested one, so another parser can win the mail. A
    // caller that needs no name passes null for chosen.
    const ParserDefinition* parser = ParserMatcher::match(m_parsers, mail.sender, mail.subject);
    if (chosen)
        *chosen = parser ? parser->Description : QString();
    return parser && parser->ParserNum == m_parserNum;
}

void TParserTestForm::runSelected()
{
    QList<int> rows;
    for (const QModelIndex& index : m_mails->selectionModel()->selectedRows())
        rows << index.row();
    // Without a selection the current row is run, and with neither nothing is traced.
    if (rows.isEmpty() && m_mails->currentRow() >= 0)
        rows << m_mails->currentRow();
    for (int row : std::as_const(rows)) {
        const Mail& mail = m_mailData.at(row);
        const QList<ParseEngine::RuleTrace> traces = ParseEngine::traceRules(BodyText(mail.text), m_ruleDefs);
        // Each rule that was not skipped counts as delivered: five rules with two skipped show "3
        // of 5".
        const auto delivered =
            std::count_if(traces.cbegin(), traces.cend(), [](const ParseEngine::RuleTrace& t) { return !t.skipped(); });
        setCell(m_mails, row, MatchColumn, picksThisParser(mail, nullptr) ? u"Yes"_s : u"No"_s);
        setCell(m_mails, row, DeliveredColumn, u"%1 of %2"_s.arg(delivered).arg(traces.size()));
    }
    // Brings the lower panes in line with the current mail, which need not be among the rows just
    // run.
    showMail(m_mails->currentRow());
}

void TParserTestForm::showMail(int row)
{
    // Everything of the previous mail is dropped before the row is checked, so a row of -1 leaves
    // empty panes and a disabled Keep button. m_shown may then be out of range, which keepSample
    // checks for itself.
    m_shown = row;
    m_rules->setRowCount(0);
    m_text->clear();
    m_traces.clear();
    m_values = {};
    m_keep->setEnabled(row >= 0 && row < m_mailData.size());
    if (!m_keep->isEnabled()) {
        m_match->clear();
        return;
    }
    const Mail& mail = m_mailData.at(row);
    // The engine's text with its carriage returns as line breaks: one character each, so positions agree.
    QString text = mail.text;
    text.replace(u'\r', u'\n');
    m_text->setPlainText(text);

    QString chosen;
    if (picksThisParser(mail, &chosen))
        m_match->setText(u"Matching picks this parser: Yes"_s);
    else if (chosen.isEmpty())
        m_match->setText(u"Matching picks this parser: No (no parser matches)"_s);
    else
        m_match->setText(u"Matching picks this parser: No (it picks \"%1\")"_s.arg(chosen));

    // Traces the original text, not the copy made for the view. The call also collects in m_values
    // what keepSample stores later.
    m_traces = ParseEngine::traceRules(BodyText(mail.text), m_ruleDefs, &m_values);
    m_rules->setRowCount(int(m_traces.size()));
    for (int i = 0; i < m_traces.size(); ++i) {
        const ParseEngine::RuleTrace& trace = m_traces[i];
        // Trace i is taken as the result of rule i, so both lists must keep the same order and
        // length.
        const ParserRule& rule = m_ruleDefs[i];
        // Item names appear only when one rule delivered several values: "FirstName: Ann |
        // LastName: Lee", but plain "Ann" for a single one.
        QStringList values;
        for (const ParsedValues::Entry& entry : trace.delivered)
            values << (trace.delivered.size() > 1 ? entry.item.name + u": "_s : QString()) + shown(entry.value);
        setCell(m_rules, i, 0, QString::number(i + 1));
        setCell(m_rules, i, 1,
                u"%1 %2"_s.arg(groupName(static_cast<DataItemGroup>(rule.DataItemTable)), rule.DataItem));
        setCell(m_rules, i, 2, values.join(u" | "_s));
        setCell(m_rules, i, 3, trace.skipped() ? ParseEngine::skipReasonText(trace.reason) : QString());
    }
    m_rules->resizeColumnsToContents();
    // Emptying the list above left no current cell, so this counts as a change and runs showRule,
    // which marks the first rule at once.
    if (!m_traces.isEmpty())
        m_rules->setCurrentCell(0, 0);
}

void TParserTestForm::showRule(int row)
{
    // Stays empty for a row out of range, and setting the empty list at the end removes the old
    // marks.
    QList<QTextEdit::ExtraSelection> marks;
    if (row >= 0 && row < m_traces.size()) {
        const ParseEngine::RuleTrace& trace = m_traces[row];
        // The end is exclusive: from 4 to 9 marks the five characters 4 to 8. A negative start or
        // an end before the start means there is nothing to mark.
        const auto mark = [&](qsizetype from, qsizetype to, const QColor& colour) {
            if (from < 0 || to < from)
                return;
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(m_text->document());
            selection.cursor.setPosition(int(from));
            selection.cursor.setPosition(int(to), QTextCursor::KeepAnchor);
            selection.format.setBackground(colour);
            marks.append(selection);
        };
        mark(trace.tokenStart, trace.tokenEnd, QColor(255, 230, 120));
        mark(trace.copyStart, trace.copyEnd, QColor(150, 230, 150));
        // The view scrolls to the copied characters if there are any, otherwise to the token. With
        // neither it stays where it is.
        const qsizetype at = trace.copyStart >= 0 ? trace.copyStart : trace.tokenStart;
        if (at >= 0) {
            QTextCursor cursor(m_text->document());
            cursor.setPosition(int(at));
            m_text->setTextCursor(cursor);
            m_text->ensureCursorVisible();
        }
    }
    m_text->setExtraSelections(marks);
}

void TParserTestForm::keepSample()
{
    if (m_shown < 0 || m_shown >= m_mailData.size())
        return;
    const Mail& mail = m_mailData.at(m_shown);
    ParserSamples::Sample sample;
    sample.ParserNum = m_parserNum;
    sample.SenderAddress = mail.sender;
    sample.Subject = mail.subject;
    sample.Text = mail.text;
    // These values come from the trace showMail made of this same mail, so the sample's text and
    // accepted values belong together.
    sample.Accepted = m_values;
    const int num = ParserSamples::add(m_database, sample);
    MessageBox::information(this, u"The mail is kept as a sample of this parser"_s);
    emit sampleKept(num);
}
