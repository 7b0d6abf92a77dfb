/*
 * Turns a product's stored generator settings and a buyer into either a started program or a key
 * text. generate reads the product through productSetup and branches on its kind to
 * runCustomGenerator or makeLibraryKey. Both check the files they need before they prompt, and a
 * cancelled prompt ends the run. The buyer's data comes from the review window when reviewBox is
 * set, otherwise from the Users record of userNum. The library object is shared between calls,
 * while cursors and forms live only as long as the function that uses them.
 */
#include "mailout/gui/KeyGenerator.h"

#include "datamodule/DataMod.h"
#include "mailout/KeyGenCommandLine.h"
#include "mailout/KeyGenLibrary.h"
#include "mailout/gui/KeyGenPromptForm.h"
#include "shell/MessageBox.h"
#include "shell/WaitCursor.h"
#include "store/Schema.h"
#include "store/meDBISAMTable.h"

#include <QFileInfo>
#include <QHash>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Returns a cursor standing on the user's record, owned by the caller, or null when the number is
// not positive or no such user exists. Callers treat null as a buyer without data.
std::unique_ptr<TmeDBISAMTable> userCursor(DataMod& dm, int userNum)
{
    if (userNum <= 0)
        return nullptr;
    auto users = TmeDBISAMTable::openCursor(dm.database(), u"Users.DAT"_s, u"UserTableIndex1"_s);
    if (!users->findKey({userNum}))
        return nullptr;
    return users;
}

// The review window's boxes by Users field; a field without a box reads empty.
QHash<QString, QString> reviewTexts(const KeyGenBuyer& buyer)
{
    // The keys are bare field names: FirstName holds the text of FirstNameEdit. Call this only
    // when buyer.fromReview() is true, because calling an empty std::function throws.
    QHash<QString, QString> texts;
    for (const FieldDef& field : Schema::definition(u"Users.DAT"_s).fields)
        texts.insert(field.name, buyer.reviewBox(field.name + u"Edit"_s));
    return texts;
}

// The prompt shown modally, without the wait cursor of whoever called.
bool confirmed(TGetKeyGenPromptForm& form)
{
    WaitCursorPause pause;
    return form.exec() == QDialog::Accepted;
}

} // namespace

QString KeyGenerator::generate(QWidget* parent, DataMod& dm, const QString& productNum, const KeyGenBuyer& buyer)
{
    // An empty result is not always a failure: kind 2 returns it even after its program has
    // started. Its bool can be dropped here because runCustomGenerator shows its own messages.
    const ProductKeySetup product = productSetup(dm, productNum);
    if (!product.found)
        return {};
    switch (product.kind) {
    case 2:
        runCustomGenerator(parent, dm, product, buyer);
        return {};
    case 3:
        return makeLibraryKey(parent, dm, product, buyer);
    default:
        return {};
    }
}

ProductKeySetup KeyGenerator::productSetup(DataMod& dm, const QString& productNum)
{
    ProductKeySetup setup;
    auto products = TmeDBISAMTable::openCursor(dm.database(), u"Products.DAT"_s, u"ProductTableIndex1"_s);
    // An empty or unknown product number returns the defaults with found still false, which is
    // what generate tests before it looks at kind.
    if (productNum.isEmpty() || !products->findKey({productNum}))
        return setup;
    TmeDBISAMTable& p = *products;
    setup.found = true;
    setup.kind = p.value(u"KeyGenerator"_s).toInt();
    setup.generatorPath = p.value(u"GeneratorPath"_s).toString();
    setup.commandLine = p.value(u"CommandLine"_s).toString();
    setup.project = p.value(u"Project"_s).toString();
    setup.certificate = p.value(u"Certificate"_s).toString();
    setup.keyFields.expireInKey = p.value(u"ExpireInKey"_s).toString();
    setup.keyFields.copiesInKey = p.value(u"CopiesInKey"_s).toInt();
    // A stored 0 is no other info: it would not be handed over anyway.
    const int otherInfo = p.value(u"OtherInfo"_s).toInt();
    // Negative numbers are dropped as well: 25 becomes "25", while 0 and -3 become an empty text.
    setup.keyFields.otherInfo = otherInfo > 0 ? QString::number(otherInfo) : QString();
    return setup;
}

bool KeyGenerator::runCustomGenerator(QWidget* parent, DataMod& dm, const ProductKeySetup& product,
                                      const KeyGenBuyer& buyer)
{
    QStringList arguments;
    // The program is checked and the arguments are filled before any prompt opens, so an error
    // from either shows one message and nothing is started.
    try {
        KeyGenCommandLine::checkGenerator(product.generatorPath);
        if (buyer.fromReview()) {
            arguments =
                KeyGenCommandLine::build(product.commandLine, KeyGenCommandLine::reviewBoxes(reviewTexts(buyer)));
        } else if (auto users = userCursor(dm, buyer.userNum)) {
            arguments = KeyGenCommandLine::build(product.commandLine, KeyGenCommandLine::usersRecord(*users));
        } else {
            // No stored buyer: the fields are known, their values empty.
            arguments = KeyGenCommandLine::build(product.commandLine, KeyGenCommandLine::reviewBoxes({}));
        }
    } catch (const KeyGenCommandLineError& e) {
        MessageBox::warning(parent, e.message());
        return false;
    }

    // With no arguments there is nothing to confirm, so the program starts without a prompt.
    if (!arguments.isEmpty()) {
        TGetKeyGenPromptForm form(TGetKeyGenPromptForm::Page::Custom, parent);
        form.setCustom(product.generatorPath, KeyGenCommandLine::displayText(arguments));
        if (!confirmed(form))
            return false;
        // What the user confirmed is split again; a "[" typed there is passed on as it is.
        arguments = KeyGenCommandLine::splitArguments(form.commandLine());
    }

    bool started = false;
    {
        // The inner block ends the wait cursor before a message box can open.
        WaitCursor wait;
        started = KeyGenCommandLine::start(product.generatorPath, arguments);
    }
    if (!started)
        MessageBox::warning(parent, u"Custom Key Generator could not be started: "_s + product.generatorPath);
    return started;
}

std::optional<CertificateRecord> KeyGenerator::chooseCertificate(QWidget* parent, const QString& project,
                                                                 const QString& current, bool keepCurrent)
{
    CertificateFile file;
    file.load(project);
    const CertificateFile::Choice choice = file.choose(current, keepCurrent);
    if (choice.noCertificates) {
        MessageBox::information(parent, CertificateFile::noCertificatesMessage());
        return std::nullopt;
    }
    // An index of 0 or more is a certificate settled without asking; a negative one opens the page
    // with the preselected row.
    int taken = choice.taken;
    if (taken < 0) {
        TGetKeyGenPromptForm form(TGetKeyGenPromptForm::Page::Certificate, parent);
        form.setCertificates(file.names(), choice.preselected);
        // Save with no row chosen counts as a cancel.
        if (!confirmed(form) || form.selectedCertificate() < 0)
            return std::nullopt;
        // The list row is used directly as the certificate's index, so names() has to list them in
        // the order that certificate() counts.
        taken = form.selectedCertificate();
    }
    return file.certificate(taken);
}

QString KeyGenerator::makeLibraryKey(QWidget* parent, DataMod& dm, const ProductKeySetup& product,
                                     const KeyGenBuyer& buyer)
{
    // The library and project files are both checked before the first prompt, so the user does not
    // fill in pages for a key that cannot be made.
    const QString libraryPath = KeyGenLibrary::libraryPath(product.generatorPath);
    if (product.generatorPath.isEmpty() || !QFileInfo(libraryPath).isFile()) {
        MessageBox::warning(parent, KeyGenLibrary::notFoundMessage(product.generatorPath));
        return {};
    }
    if (product.project.isEmpty() || !QFileInfo(product.project).isFile()) {
        MessageBox::warning(parent, u"Armadillo Project file not found: "_s + product.project);
        return {};
    }
    const std::optional<CertificateRecord> certificate =
        chooseCertificate(parent, product.project, product.certificate, false);
    if (!certificate)
        return {};

    TGetKeyGenPromptForm form(TGetKeyGenPromptForm::Page::Values, parent);
    form.setValues(valuesPage(*certificate, product.keyFields, userName(dm, buyer)));
    if (!confirmed(form))
        return {};

    // Loading waits until the values page is confirmed, so a cancelled prompt loads nothing. The
    // messages are collected and shown after the block, when the wait cursor is gone.
    QStringList messages;
    bool loaded = false;
    {
        WaitCursor wait;
        loaded = library().load(product.generatorPath, &messages);
    }
    if (!loaded) {
        for (const QString& message : messages)
            MessageBox::warning(parent, message);
        return {};
    }
    // The form is closed but still exists, so its boxes can be read after the library has loaded.
    KeyValuesEntries entries = form.entries();
    // An empty text, "0" and "000" all read as 0 and are passed on as no other info, in line with
    // productSetup.
    if (entries.otherInfo.trimmed().toUInt() == 0)
        entries.otherInfo.clear();
    return library().createCode(keyRequest(*certificate, entries));
}

KeyGenLibrary& KeyGenerator::library()
{
    return KeyGenLibrary::shared();
}

void KeyGenerator::releaseLibrary()
{
    // This releases the shared object, not a copy. makeLibraryKey calls load on every run and so
    // does not count on an earlier load.
    library().release();
}

QString KeyGenerator::userName(DataMod& dm, const KeyGenBuyer& buyer)
{
    QString first;
    QString last;
    if (buyer.fromReview()) {
        first = buyer.reviewBox(u"FirstNameEdit"_s);
        last = buyer.reviewBox(u"LastNameEdit"_s);
    } else if (auto users = userCursor(dm, buyer.userNum)) {
        first = users->value(u"FirstName"_s).toString();
        last = users->value(u"LastName"_s).toString();
    }
    // The outer trim removes the joining blank when a part is missing: "Ann" and "" give "Ann",
    // and an unknown buyer gives an empty name.
    return QStringList{first.trimmed(), last.trimmed()}.join(u' ').trimmed();
}
