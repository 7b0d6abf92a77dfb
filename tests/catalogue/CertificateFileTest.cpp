/*
 * Tests the way from a certificate file to the data for a key. A certificate is read by name from
 * an INI-style file, or chosen from the loaded list. Its settings and the product's fields then
 * fill a page of values, and the entries on that page become a key request. Most tests walk a
 * table of cases, with a trace that identifies the failing row.
 */
#include "support/TempFolder.h"

#include "catalogue/CertificateFile.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// Opening for writing empties an existing file, so a path can be used again. The file is closed
// when the function returns, before anything reads it. A failed open ends only this helper, though
// the test is still marked as failed.
void writeFile(const QString& path, const char* text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Sections are numbered from 0 and the expiry sits in a subsection of its own. "Pro" and "pro"
// differ only in case, the second lacks most keys, and WEEKS is an expiry text the reader does not
// know.
const char* const threeCertificates = "[Project]\r\n"
                                      "CertificateCount=3\r\n"
                                      "[Project#Certificate0]\r\n"
                                      "Name=Basic\r\n"
                                      "SignatureLevel=2\r\n"
                                      "Key=first key text\r\n"
                                      "HardwareLock=1\r\n"
                                      "StoreCopiesInKey=true\r\n"
                                      "NetCopies=5\r\n"
                                      "[Project#Certificate0#ExpireType]\r\n"
                                      "ExpireType=DAYS\r\n"
                                      "Number=0\r\n"
                                      "[Project#Certificate1]\r\n"
                                      "Name=Pro\r\n"
                                      "SignatureLevel=4\r\n"
                                      "Key=second\r\n"
                                      "StoreCopiesInKey=false\r\n"
                                      "[Project#Certificate1#ExpireType]\r\n"
                                      "ExpireType=VERS\r\n"
                                      "[Project#Certificate2]\r\n"
                                      "Name=pro\r\n"
                                      "[Project#Certificate2#ExpireType]\r\n"
                                      "ExpireType=WEEKS\r\n"
                                      "Number=30\r\n";

struct ReadCase
{
    const char* label;
    const char* file;
    const char* name;
    bool found;
    // Left empty and not compared where found is false.
    CertificateRecord expected;
};
} // namespace

TEST(CertificateFile, ReadsTheCertificateByExactName)
{
    TempFolder folder;
    // The expected values stand in the order in which they are compared below. DAYS reads as
    // expiry kind 1, USES as 3, VERS as 4 and the unknown WEEKS as 0, while its number 30 is still
    // read. With CertificateCount=1 only Certificate0 counts, so the name "Late" in Certificate1
    // is not found.
    const ReadCase cases[] = {
        {"every field",
         threeCertificates,
         "Basic",
         true,
         {0, QStringLiteral("Basic"), 2, QStringLiteral("first key text"), 1, true, 5, 1, 0}},
        {"defaults for missing keys",
         threeCertificates,
         "Pro",
         true,
         {1, QStringLiteral("Pro"), 4, QStringLiteral("second"), 0, false, 0, 4, 0}},
        {"names compare exactly; unknown expiry text is none",
         threeCertificates,
         "pro",
         true,
         {2, QStringLiteral("pro"), 0, QString(), 0, false, 0, 0, 30}},
        {"no such certificate", threeCertificates, "Gold", false, {}},
        {"count bounds the names",
         "[Project]\nCertificateCount=1\n[Project#Certificate1]\nName=Late\n",
         "Late",
         false,
         {}},
        {"no certificates", "[Project]\nCertificateCount=0\n", "Basic", false, {}},
        {"dates and uses",
         "[Project]\nCertificateCount=2\n[Project#Certificate0]\nName=A\n[Project#Certificate0#ExpireType]\n"
         "ExpireType=DATE\n[Project#Certificate1]\nName=B\n[Project#Certificate1#ExpireType]\nExpireType=USES\n",
         "B",
         true,
         {1, QStringLiteral("B"), 0, QString(), 0, false, 0, 3, 0}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = folder.file(QStringLiteral("project.arm"));
        writeFile(path, c.file);
        const auto read = readCertificate(path, QLatin1String(c.name));
        // Ends the test on a mismatch, so past the next check there is a record to compare.
        ASSERT_EQ(read.has_value(), c.found);
        if (!read)
            continue;
        EXPECT_EQ(read->number, c.expected.number);
        EXPECT_EQ(read->name, c.expected.name);
        EXPECT_EQ(read->signatureLevel, c.expected.signatureLevel);
        EXPECT_EQ(read->key, c.expected.key);
        EXPECT_EQ(read->hardwareLock, c.expected.hardwareLock);
        EXPECT_EQ(read->storeCopiesInKey, c.expected.storeCopiesInKey);
        EXPECT_EQ(read->netCopies, c.expected.netCopies);
        EXPECT_EQ(read->expireType, c.expected.expireType);
        EXPECT_EQ(read->expireNumber, c.expected.expireNumber);
    }
    // A file that does not exist gives an empty result, just like an unknown name.
    EXPECT_FALSE(readCertificate(folder.file(QStringLiteral("missing.arm")), QStringLiteral("Basic")));
}

TEST(CertificateFile, ChoiceBeforeThePrompt)
{
    TempFolder folder;
    const QString three = folder.file(QStringLiteral("three.arm"));
    const QString one = folder.file(QStringLiteral("one.arm"));
    const QString none = folder.file(QStringLiteral("none.arm"));
    writeFile(three, threeCertificates);
    writeFile(one, "[Project]\nCertificateCount=1\n[Project#Certificate0]\nName=Only\n");
    writeFile(none, "[Project]\nCertificateCount=0\n");
    // A taken of 0 or more is the index of a certificate chosen without asking, and -1 means that
    // none was. With keep set, "Pro" is taken as index 1; without it, the same name only
    // preselects row 1. "PRO" equals neither "Pro" nor "pro", so the list starts at 0.
    const struct
    {
        const QString* path;
        const char* current;
        bool keep;
        bool noCertificates;
        int taken;
        int preselected;
    } cases[] = {
        {&three, "Pro", true, false, 1, 0},   // kept at once
        {&three, "Pro", false, false, -1, 1}, // several: the list starts on it
        {&three, "Gold", true, false, -1, 0}, // not found: the list starts on the first
        {&three, "PRO", false, false, -1, 0}, // exact comparison
        {&one, "Other", false, false, 0, 0},  // the only one, whatever the product names
        {&one, "Other", true, false, 0, 0},   {&none, "Basic", false, true, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path->toStdString() + " " + c.current);
        CertificateFile file;
        // choose() works on the certificates that load() has read, so loading comes first.
        ASSERT_TRUE(file.load(*c.path));
        const CertificateFile::Choice choice = file.choose(QLatin1String(c.current), c.keep);
        EXPECT_EQ(choice.noCertificates, c.noCertificates);
        EXPECT_EQ(choice.taken, c.taken);
        // The preselected row matters only when a list has to be shown, so it is not compared once
        // a certificate is taken or when there are none.
        if (choice.taken < 0 && !choice.noCertificates) {
            EXPECT_EQ(choice.preselected, c.preselected);
        }
    }
    EXPECT_EQ(CertificateFile::noCertificatesMessage(), QStringLiteral("There are no Certificates"));
}

namespace {
// One row follows a certificate and a product through both steps: first the page built from them,
// then the request made from that page.
struct PageCase
{
    const char* label;
    int expireType;
    int expireNumber;
    bool storeCopies;
    int netCopies;
    // Holds the product's expiry text, its number of copies and its other info, in this order.
    ProductKeyFields product;
    // What the page shows.
    int expiryBox;
    const char* expiryText;
    QDate expiryDate;
    bool copiesEnabled;
    const char* copiesText;
    // What is handed over when the page is saved as shown.
    int kind;
    // The number for days, uses or version; a date leaves it at 0. Version "2.5" is handed over as
    // 25.
    unsigned int value;
    unsigned int copies;
};
} // namespace

TEST(CertificateFile, ValuesPageAndWhatIsHandedOver)
{
    // An expiry number of 0 in the certificate leaves the value open, so the product's "30" fills
    // the days box. A fixed 14 disables the box and hands over kind 0. Text that does not suit the
    // kind, such as "2.5" days or "0" uses, leaves the enabled box empty and also ends as kind 0.
    // For copies, the product's 8 goes before the certificate's 5, which is used when the product
    // has 0. If both are 0 the box is enabled but blank.
    const PageCase cases[] = {
        {"days pre-filled",
         1,
         0,
         false,
         0,
         {QStringLiteral("30"), 0, QStringLiteral("note")},
         1,
         "30",
         {},
         false,
         "",
         1,
         30,
         0},
        {"days that do not fit are ignored",
         1,
         0,
         false,
         0,
         {QStringLiteral("2.5"), 0, {}},
         1,
         "",
         {},
         false,
         "",
         0,
         0,
         0},
        {"a fixed expiry disables every box",
         1,
         14,
         false,
         0,
         {QStringLiteral("30"), 0, {}},
         0,
         "",
         {},
         false,
         "",
         0,
         0,
         0},
        {"version", 4, 0, false, 0, {QStringLiteral("2.5"), 0, {}}, 4, "2.5", {}, false, "", 4, 25, 0},
        {"uses", 3, 0, false, 0, {QStringLiteral("0"), 0, {}}, 3, "", {}, false, "", 0, 0, 0},
        {"date from YYYY.MM.DD",
         2,
         0,
         false,
         0,
         {QStringLiteral("2027.03.14"), 0, {}},
         2,
         "",
         QDate(2027, 3, 14),
         false,
         "",
         2,
         0,
         0},
        {"no expiry kind", 0, 0, false, 0, {QStringLiteral("30"), 0, {}}, 0, "", {}, false, "", 0, 0, 0},
        {"copies from the certificate", 0, 0, true, 5, {{}, 0, {}}, 0, "", {}, true, "5", 0, 0, 5},
        {"copies from the product", 0, 0, true, 5, {{}, 8, {}}, 0, "", {}, true, "8", 0, 0, 8},
        {"copies not stored in keys", 0, 0, false, 5, {{}, 8, {}}, 0, "", {}, false, "", 0, 0, 0},
        {"zero copies are not handed over", 0, 0, true, 0, {{}, 0, {}}, 0, "", {}, true, "", 0, 0, 0},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.label);
        CertificateRecord certificate;
        // The same in every case, because these three values should reach the request unchanged
        // whatever the expiry and copies are.
        certificate.signatureLevel = 3;
        certificate.key = QStringLiteral("key");
        certificate.hardwareLock = 1;
        certificate.expireType = c.expireType;
        certificate.expireNumber = c.expireNumber;
        certificate.storeCopiesInKey = c.storeCopies;
        certificate.netCopies = c.netCopies;
        const KeyValuesPage page = valuesPage(certificate, c.product, QStringLiteral("Ann Lee"));
        EXPECT_EQ(page.userName, QStringLiteral("Ann Lee"));
        EXPECT_EQ(page.expiryBox, c.expiryBox);
        EXPECT_EQ(page.expiryText, QLatin1String(c.expiryText));
        EXPECT_EQ(page.expiryDate, c.expiryDate);
        EXPECT_EQ(page.copiesEnabled, c.copiesEnabled);
        EXPECT_EQ(page.copiesText, QLatin1String(c.copiesText));
        EXPECT_EQ(page.otherInfo, c.product.otherInfo);

        // The page's own values go back in as the entries, which stands for saving without an
        // edit.
        const KeyRequest request =
            keyRequest(certificate, {page.userName, page.expiryText, page.expiryDate, page.copiesText, page.otherInfo});
        EXPECT_EQ(request.expireKind, c.kind);
        EXPECT_EQ(request.expireValue, c.value);
        // Only kind 2 carries a date; for the others an invalid QDate is expected.
        EXPECT_EQ(request.expireDate, c.kind == 2 ? c.expiryDate : QDate());
        EXPECT_EQ(request.copies, c.copies);
        EXPECT_EQ(request.otherInfo, c.product.otherInfo);
        EXPECT_EQ(request.signatureLevel, 3);
        EXPECT_EQ(request.certificateKey, QStringLiteral("key"));
        EXPECT_EQ(request.hardwareLock, 1);
    }
}

TEST(CertificateFile, EditedEntriesAreTakenAndOnlyFromTheEnabledBox)
{
    CertificateRecord certificate;
    certificate.expireType = 3; // uses
    // Every box is filled, including those this certificate does not enable, to show which entries
    // are dropped. The blanks around the name and the blank other info test the trimming.
    KeyValuesEntries entries{QStringLiteral(" Lee Ann "), QStringLiteral("12"), QDate(2030, 1, 1), QStringLiteral("4"),
                             QStringLiteral(" ")};
    const KeyRequest request = keyRequest(certificate, entries);
    EXPECT_EQ(request.userName, QStringLiteral("Lee Ann"));
    // The kind comes from the certificate, and the value from the typed "12".
    EXPECT_EQ(request.expireKind, 3);
    EXPECT_EQ(request.expireValue, 12u);
    EXPECT_FALSE(request.expireDate.isValid()) << "the date box is not the enabled one";
    EXPECT_EQ(request.copies, 0u) << "the certificate does not store copies";
    EXPECT_TRUE(request.otherInfo.isEmpty());
    // The certificate still asks for uses, but without a readable number the request falls back to
    // kind 0, no expiry.
    entries.expiryText = QStringLiteral("x");
    EXPECT_EQ(keyRequest(certificate, entries).expireKind, 0) << "text that is no number is not handed over";
}
