/*
 * Compiles a filter expression into an SQL condition by recursive descent. The tokenizer keeps one
 * token of lookahead, and each grammar level returns a piece of SQL while adding its values to a
 * shared list. Placeholders are written in the order the values are read, so the two stay matched.
 * Any error throws with the position of the current token, and no partial result is returned.
 */
#include "store/FilterExpression.h"

#include "base/Money.h"
#include "store/CaseFolding.h"
#include "store/SqliteStatement.h"
#include "store/StoreError.h"

#include <QDate>

namespace {
enum class TokenKind { End, Identifier, Number, Text, Operator, LeftParen, RightParen };

// The position is a zero-based index into the expression; messages add one to it.
struct Token
{
    TokenKind kind = TokenKind::End;
    QString text;
    int position = 0;
};

// Serves one expression: the constructor loads the first token and parse consumes the rest.
// Between calls m_token is the first token not yet consumed.
class Parser
{
public:
    Parser(const TableDef& def, const QString& expression, bool caseInsensitive)
        : m_def(def), m_text(expression), m_caseInsensitive(caseInsensitive)
    {
        // This can already throw, for instance when the expression starts with an unknown
        // character.
        advance();
    }

    CompiledFilter parse()
    {
        CompiledFilter result;
        result.sql = parseOr(result.binds);
        // A complete condition followed by more text is an error, so "A = 1 B" is refused at B.
        if (m_token.kind != TokenKind::End)
            fail(QStringLiteral("unexpected '%1'").arg(m_token.text));
        return result;
    }

private:
    [[noreturn]] void fail(const QString& what) const
    {
        throw StoreError(StoreErrorCode::BadFilter,
                         QStringLiteral("Filter expression '%1' is not valid: %2 at position %3")
                             .arg(m_text, what)
                             .arg(m_token.position + 1));
    }

    // Keywords are ordinary identifiers recognised where the grammar expects them. A quoted 'NULL'
    // is a text token and never matches.
    bool isKeyword(const char* word) const
    {
        return m_token.kind == TokenKind::Identifier && m_token.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // Replaces m_token with the next token and moves m_pos just past it. At the end of the text
    // the token stays of kind End.
    void advance()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
        m_token = Token();
        // Set before scanning, so an unterminated text is reported at its opening quote.
        m_token.position = int(m_pos);
        if (m_pos >= m_text.size())
            return;
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            m_token.kind = c == QLatin1Char('(') ? TokenKind::LeftParen : TokenKind::RightParen;
            m_token.text = c;
            ++m_pos;
            return;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text; a doubled quote stands for one.
            QString value;
            qsizetype i = m_pos + 1;
            for (;;) {
                if (i >= m_text.size())
                    fail(QStringLiteral("unterminated text"));
                // Only the quote character that opened the text closes it; the other kind is plain
                // content. 'it''s' gives it's.
                if (m_text[i] == c) {
                    if (i + 1 < m_text.size() && m_text[i + 1] == c) {
                        value += c;
                        i += 2;
                        continue;
                    }
                    break;
                }
                value += m_text[i++];
            }
            m_token.kind = TokenKind::Text;
            m_token.text = value;
            m_pos = i + 1;
            return;
        }
        // A minus belongs to a number only when a digit follows directly, so -5 is one token but
        // "- 5" is an error.
        if (c.isDigit() || (c == QLatin1Char('-') && m_pos + 1 < m_text.size() && m_text[m_pos + 1].isDigit()) ||
            (c == QLatin1Char('.') && m_pos + 1 < m_text.size() && m_text[m_pos + 1].isDigit())) {
            qsizetype i = m_pos + 1;
            // Dots are taken without counting them, so 1.2.3 is one token here, and the whole
            // number and float conversions in readValue reject it.
            while (i < m_text.size() && (m_text[i].isDigit() || m_text[i] == QLatin1Char('.')))
                ++i;
            m_token.kind = TokenKind::Number;
            m_token.text = m_text.mid(m_pos, i - m_pos);
            m_pos = i;
            return;
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype i = m_pos + 1;
            while (i < m_text.size() && (m_text[i].isLetterOrNumber() || m_text[i] == QLatin1Char('_')))
                ++i;
            m_token.kind = TokenKind::Identifier;
            m_token.text = m_text.mid(m_pos, i - m_pos);
            m_pos = i;
            return;
        }
        // Two-character operators come first; otherwise "<=" would match "<" and leave "=" behind
        // as a separate token.
        static const char* const operators[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
        for (const char* op : operators) {
            const QLatin1String o(op);
            if (QStringView(m_text).mid(m_pos).startsWith(o)) {
                m_token.kind = TokenKind::Operator;
                m_token.text = o;
                m_pos += o.size();
                return;
            }
        }
        fail(QStringLiteral("unexpected character '%1'").arg(c));
    }

    // OR is the loosest level, so "A = 1 OR B = 2 AND C = 3" groups as (A = ? OR (B = ? AND C =
    // ?)). Chains group from the left.
    QString parseOr(QVariantList& binds)
    {
        QString left = parseAnd(binds);
        while (isKeyword("OR")) {
            advance();
            // Both parts go in through one arg call. Chained calls could replace a "%2" that is
            // part of a field name in the left part.
            left = QStringLiteral("(%1 OR %2)").arg(left, parseAnd(binds));
        }
        return left;
    }

    QString parseAnd(QVariantList& binds)
    {
        QString left = parseFactor(binds);
        while (isKeyword("AND")) {
            advance();
            left = QStringLiteral("(%1 AND %2)").arg(left, parseFactor(binds));
        }
        return left;
    }

    // NOT binds tighter than AND: "NOT A = 1 AND B = 2" becomes ((NOT A = ?) AND B = ?). It calls
    // itself, so repeated NOTs nest.
    QString parseFactor(QVariantList& binds)
    {
        if (isKeyword("NOT")) {
            advance();
            return QStringLiteral("(NOT %1)").arg(parseFactor(binds));
        }
        if (m_token.kind == TokenKind::LeftParen) {
            advance();
            const QString inner = parseOr(binds);
            if (m_token.kind != TokenKind::RightParen)
                fail(QStringLiteral("')' expected"));
            advance();
            return QStringLiteral("(%1)").arg(inner);
        }
        return parseComparison(binds);
    }

    // Reads a field name and what follows it. Each path adds exactly one value for a "?" it
    // writes, or none when it writes no "?".
    QString parseComparison(QVariantList& binds)
    {
        if (m_token.kind != TokenKind::Identifier)
            fail(QStringLiteral("field name expected"));
        const FieldDef* field = m_def.field(m_token.text);
        if (!field)
            fail(QStringLiteral("unknown field '%1'").arg(m_token.text));
        const QString column = quoteIdentifier(field->name);
        advance();

        if (isKeyword("IS")) {
            advance();
            bool negate = false;
            if (isKeyword("NOT")) {
                negate = true;
                advance();
            }
            if (!isKeyword("NULL"))
                fail(QStringLiteral("NULL expected"));
            advance();
            return column + (negate ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL"));
        }

        QString op;
        if (m_token.kind == TokenKind::Operator) {
            op = m_token.text == QLatin1String("!=") ? QStringLiteral("<>") : m_token.text;
        } else if (isKeyword("LIKE")) {
            op = QStringLiteral("LIKE");
        } else {
            fail(QStringLiteral("comparison expected"));
        }
        advance();

        // SQL's own "= NULL" is never true, so the null tests are spelled out. The constant 0
        // below is false rather than null, so NOT in front of it holds for every record.
        if (isKeyword("NULL")) {
            advance();
            if (op == QLatin1String("="))
                return column + QStringLiteral(" IS NULL");
            if (op == QLatin1String("<>"))
                return column + QStringLiteral(" IS NOT NULL");
            return QStringLiteral("0"); // an ordering against nothing holds for no record
        }
        const QVariant value = readValue(*field);
        binds.append(value);
        // Case folding applies to text fields alone; numbers and dates compare as stored.
        const bool folded = isTextField(field->type) && m_caseInsensitive;
        if (op == QLatin1String("LIKE")) {
            // SQLite's own LIKE ignores the case of ASCII letters always and of no others.
            return QStringLiteral("%1(?, %2, %3)")
                .arg(CaseFolding::likeFunctionName(), column, folded ? QStringLiteral("1") : QStringLiteral("0"));
        }
        const QString collate = folded ? QStringLiteral(" COLLATE ") + CaseFolding::collationName() : QString();
        return QStringLiteral("%1%2 %3 ?").arg(column, collate, op);
    }

    // Consumes one literal and converts it by the field's type, not by how it was written: '5' in
    // quotes serves an integer field as well as 5 does.
    QVariant readValue(const FieldDef& field)
    {
        QVariant value;
        if (isKeyword("TRUE") || isKeyword("FALSE")) {
            value = isKeyword("TRUE");
        } else if (m_token.kind == TokenKind::Number || m_token.kind == TokenKind::Text) {
            value = m_token.text;
        } else {
            fail(QStringLiteral("value expected"));
        }
        advance();
        // Bind in the field's storage form so that the comparison is the stored one.
        switch (field.type) {
        case FieldType::Boolean:
            // Text and number literals count as true only for "true" in any case or 1; other texts
            // read as false.
            if (value.userType() == QMetaType::QString) {
                const QString t = value.toString();
                return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1");
            }
            return value.toBool();
        case FieldType::AutoInc:
        case FieldType::Integer:
        case FieldType::Word: {
            bool ok = false;
            const qint64 n = value.toString().toLongLong(&ok);
            // TRUE and FALSE are accepted for integer fields as 1 and 0.
            if (!ok && value.userType() == QMetaType::Bool)
                return value.toBool() ? 1 : 0;
            if (!ok)
                fail(QStringLiteral("whole number expected for '%1'").arg(field.name));
            return QVariant::fromValue<qint64>(n);
        }
        case FieldType::Money: {
            Money m;
            if (!Money::fromPlainText(value.toString(), &m))
                fail(QStringLiteral("amount expected for '%1'").arg(field.name));
            // Compared as the whole number of units, so no rounding enters the comparison.
            return QVariant::fromValue<qint64>(m.units());
        }
        case FieldType::Float: {
            bool ok = false;
            const double d = value.toString().toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("number expected for '%1'").arg(field.name));
            return d;
        }
        case FieldType::Date: {
            const QDate d = QDate::fromString(value.toString(), Qt::ISODate);
            if (!d.isValid())
                fail(QStringLiteral("date yyyy-mm-dd expected for '%1'").arg(field.name));
            // Year-first text sorts in calendar order, so < and > work on the stored strings.
            return d.toString(Qt::ISODate);
        }
        default:
            return value.toString();
        }
    }

    // Held by reference, so the definition must outlive the parser. The compiled result keeps its
    // own copies of the texts.
    const TableDef& m_def;
    QString m_text;
    bool m_caseInsensitive;
    qsizetype m_pos = 0;
    Token m_token;
};
} // namespace

// A blank expression gives empty SQL, which the caller has to treat as no condition.
CompiledFilter compileFilter(const TableDef& def, const QString& expression, bool caseInsensitive)
{
    if (expression.trimmed().isEmpty())
        return {};
    return Parser(def, expression, caseInsensitive).parse();
}
