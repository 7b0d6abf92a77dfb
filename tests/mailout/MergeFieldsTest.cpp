/*
 * Checks how MergeFields::merge replaces delimited field names in a QTextDocument with values from
 * store records. Every test starts from a temporary store holding one row in each of three tables,
 * with the cursors left open as the source of the values. The values helper wraps those cursors
 * and the formats into the RecordMergeFieldValues that merge consults. Merge edits the document in
 * place, so the tests check both the resulting text and the returned MergeOutcome.
 */
#include "mailout/MergeFields.h"
#include "store/Schema.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"

#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A buyer, a sale and its registration ID in a fresh store.
class MergeFieldsTest : public ::testing::Test
{
protected:
    // The store must be opened and prepared before a cursor can insert, and the buyer must be
    // posted before the sale, which reads the buyer's UserNum back from the users cursor.
    MergeFieldsTest()
    {
        db.open(folder.filePath(QStringLiteral("Data")));
        Schema::prepareStore(db);
        // MI and NoSolicit are left unset on purpose: the value cases expect both to merge as
        // empty text, while Fraud merges as "True".
        add(users, "Users.DAT",
            {{"LastName", QStringLiteral("Smith")},
             {"FirstName", QStringLiteral("Ann")},
             {"EMail", QStringLiteral("ann@example.org")},
             {"Fraud", true}});
        // Money units are ten-thousandths, so 199500 merges as 19.95, -5000 as -0.5 and 200000 as
        // 20, without trailing zeros. EMail differs from the buyer's so that a case can tell which
        // record supplied it.
        add(registrations, "Registrations.DAT",
            {{"UserNum", users->value(QStringLiteral("UserNum"))},
             {"EMail", QStringLiteral("order@shop.example")},
             {"ProductID", QStringLiteral("QV")},
             {"Quantity", 2},
             {"Price", QVariant::fromValue(Money::fromUnits(199500))},
             {"FeeAmount", QVariant::fromValue(Money::fromUnits(-5000))},
             {"TaxAmount", QVariant::fromValue(Money::fromUnits(200000))},
             {"DateBought", QDate(2005, 1, 12)},
             {"CurrVersionNum", 5},
             {"VersionBoughtNum", 4}});
        add(registrationIds, "ProductIDs.DAT",
            {{"ProductNum", QStringLiteral("QV")},
             {"RegistrationID", QStringLiteral("QV-123")},
             {"InstallPassword", QStringLiteral("pw9")}});
    }

    // Inserts one row and leaves the cursor open on it for later reads. ASSERT_TRUE returns from
    // the enclosing function, so this must stay void; a failed post ends only this call, not the
    // constructor.
    void add(std::unique_ptr<TmeDBISAMTable>& cursor, const char* table,
             const QList<QPair<const char*, QVariant>>& values)
    {
        cursor = std::make_unique<TmeDBISAMTable>();
        cursor->setDatabase(&db);
        cursor->setTableName(QString::fromLatin1(table));
        cursor->open();
        cursor->insert();
        for (const auto& [name, value] : values)
            cursor->setValue(QString::fromLatin1(name), value);
        ASSERT_TRUE(cursor->post());
    }

    // A null registrationId stands for a sale without a registration ID. The version callback maps
    // number 5 to "2.0" and others to "1.n", so VersionBoughtNum 4 merges as "1.4".
    RecordMergeFieldValues values(TmeDBISAMTable* registrationId, QChar decimal = QLatin1Char('.'))
    {
        RecordMergeFieldValues::Formats formats;
        formats.shortDateFormat = QStringLiteral("dd/MM/yyyy");
        formats.decimalSymbol = decimal;
        return RecordMergeFieldValues(
            *users, *registrations, registrationId,
            [](int versionNum) {
                return versionNum == 5 ? QStringLiteral("2.0") : QStringLiteral("1.%1").arg(versionNum);
            },
            formats);
    }

    // Members are destroyed in reverse order: cursors first, then the database, and the folder
    // with its files last. Keep this declaration order.
    QTemporaryDir folder;
    StoreDatabase db;
    std::unique_ptr<TmeDBISAMTable> users;
    std::unique_ptr<TmeDBISAMTable> registrations;
    std::unique_ptr<TmeDBISAMTable> registrationIds;
};

} // namespace

TEST_F(MergeFieldsTest, MergesAndStopsAsTheReplyWindowShows)
{
    using Stop = MergeOutcome::Stop;
    struct Case
    {
        const char* label;
        const char* text;
        char start;
        char end;
        const char* merged;
        Stop stop;
        const char* message;
        // Expected caret, counted in the merged text rather than the template: in "Hi Ann [
        // FirstName ]" the offending token starts at 7. It is 0 when merging completes or finds no
        // tokens.
        int caret;
    };
    // Field names match regardless of case, but blanks inside the delimiters make a token unknown.
    // A stop keeps the replacements already made and leaves the rest untouched, as [LastName]
    // shows in the last case.
    const Case cases[] = {
        {"a reply", "Dear [FirstName] [LastName], your ID is [RegistrationID]", '[', ']',
         "Dear Ann Smith, your ID is QV-123", Stop::Complete, "", 0},
        {"other delimiters configured", "Dear [FirstName] [LastName], your ID is [RegistrationID]", '{', '}',
         "Dear [FirstName] [LastName], your ID is [RegistrationID]", Stop::NoTokens, "No Tokens Found", 0},
        {"braces", "Dear {firstname}, {InstallPassword}", '{', '}', "Dear Ann, pw9", Stop::Complete, "", 0},
        {"blanks in a token", "Hi [FirstName] [ FirstName ]", '[', ']', "Hi Ann [ FirstName ]", Stop::TokenNotFound,
         "This Token not found", 7},
        {"no end delimiter", "[FirstName] costs [Price", '[', ']', "Ann costs [Price", Stop::MissingEnd,
         "Missing an ending \"]\" to go with this beginning \"[\"", 10},
        {"the buyer's address, not the order mail", "[EMail]", '[', ']', "ann@example.org", Stop::Complete, "", 0},
        {"value texts",
         "[DateBought]|[Price]|[Quantity]|[FeeAmount]|[TaxAmount]|[Fraud]|[NoSolicit]|[MI]|[CurrVersion]|["
         "VersionBought]|"
         "[ProductID]|[ProductIDNum]",
         '[', ']', "12/01/2005|19.95|2|-0.5|20|True|||2.0|1.4|QV|", Stop::Complete, "", 0},
        {"an unknown field after replaced ones", "[FirstName] [Nickname] [LastName]", '[', ']',
         "Ann [Nickname] [LastName]", Stop::TokenNotFound, "This Token not found", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Merging changes the document, so each case needs a new one.
        QTextDocument document;
        document.setPlainText(QString::fromUtf8(c.text));
        const MergeOutcome outcome =
            MergeFields::merge(document, QLatin1Char(c.start), QLatin1Char(c.end), values(registrationIds.get()));
        EXPECT_EQ(document.toPlainText(), QString::fromUtf8(c.merged));
        EXPECT_EQ(outcome.stop, c.stop);
        EXPECT_EQ(outcome.message, QString::fromUtf8(c.message));
        EXPECT_EQ(outcome.caretPosition, c.caret);
    }
}

TEST_F(MergeFieldsTest, InsertedValuesAreNeitherExaminedAgainNorColoured)
{
    users->edit();
    // The value itself contains a complete token and an unclosed delimiter. If merge scanned
    // inserted text again, it would meet FirstName once more or stop with MissingEnd instead of
    // going on to [LastName].
    users->setValue(QStringLiteral("FirstName"), QStringLiteral("[FirstName] [MI"));
    ASSERT_TRUE(users->post());

    QTextDocument document;
    document.setHtml(QStringLiteral("<p>Hi <span style=\"color:#ff0000\">[FirstName]</span>, [LastName]</p>"));
    const MergeOutcome outcome = MergeFields::merge(document, QLatin1Char('['), QLatin1Char(']'), values(nullptr));
    EXPECT_EQ(outcome.stop, MergeOutcome::Stop::Complete);
    EXPECT_EQ(outcome.replaced, 2);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("Hi [FirstName] [MI, Smith"));

    QTextCursor inserted(&document);
    // The value starts at position 3, after "Hi ". charFormat describes the character before the
    // cursor, so position 4 reads the format of the value's first character.
    inserted.setPosition(4); // inside the first inserted value
    // An unset foreground brush also reports black, so this holds whether the red was cleared or
    // replaced by black.
    EXPECT_EQ(inserted.charFormat().foreground().color(), QColor(Qt::black));
}

TEST_F(MergeFieldsTest, WithoutARegistrationIdItsFieldsAreEmptyAndDecimalsFollowTheCurrency)
{
    QTextDocument document;
    // setPlainText keeps the angle brackets as literal characters, which makes the two empty
    // values visible between the separators. The price takes the comma passed to values, giving
    // 19,95.
    document.setPlainText(QStringLiteral("<[RegistrationID]|[InstallPassword]|[Price]>"));
    const MergeOutcome outcome =
        MergeFields::merge(document, QLatin1Char('['), QLatin1Char(']'), values(nullptr, QLatin1Char(',')));
    EXPECT_EQ(outcome.stop, MergeOutcome::Stop::Complete);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("<||19,95>"));
}
