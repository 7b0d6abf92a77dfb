/*
 * Checks, saves, renames and deletes products through cursors that the data module shares with its
 * other users. A save posts the product, mirrors it into its version record and, after a changed
 * name, rewrites the registrations. A delete first narrows the dependant cursors to the current
 * product, empties them and then removes the product itself. Code that moves or narrows a shared
 * cursor holds a CursorMemory for that time, so the cursor is put back on every way out, including
 * a thrown error.
 */
#include "catalogue/ProductRules.h"

#include "datamodule/DataMod.h"
#include "store/CursorMemory.h"
#include "store/StoreTransaction.h"

#include <QDate>
#include <QLocale>

namespace ProductRules {

namespace {
QString text(TmeDBISAMTable& t, const char* field)
{
    return t.value(QLatin1String(field)).toString();
}

// A number counts as filled even when it is zero, so a Price of 0 passes the required check while
// a null one fails it.
bool empty(TmeDBISAMTable& t, const char* field)
{
    const QVariant v = t.value(QLatin1String(field));
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}
} // namespace

// The number of dots picks the format: 30 is read as days, 2.5 as a version and 2024.02.29 as a
// date. Only ASCII digits and dots get past the first loop, so a minus sign or a typed comma is
// refused. An empty text fails too, because toInt cannot read it; checkProduct therefore skips the
// call for an empty field.
bool expireInKeyValid(const QString& value, QChar decimalSymbol)
{
    int dots = 0;
    for (QChar c : value) {
        if (c == QLatin1Char('.'))
            ++dots;
        else if (!c.isDigit() || c.unicode() > 127)
            return false;
    }
    if (dots > 2)
        return false;
    bool ok = false;
    if (dots == 0) {
        value.toInt(&ok);
        return ok;
    }
    if (dots == 1) {
        // A version, read with the active decimal symbol.
        QString number = value;
        // The stored form has a dot, but the reader must see its own decimal symbol: with a comma
        // active, 2.5 becomes 2,5 and is read by the German locale.
        number.replace(QLatin1Char('.'), decimalSymbol);
        const QLocale reader = decimalSymbol == QLatin1Char(',') ? QLocale(QLocale::German) : QLocale::c();
        reader.toDouble(number, &ok);
        return ok;
    }
    if (value.size() < 10)
        return false;
    // Year, month and day are taken from fixed positions, so single digits need a leading zero.
    // QDate then refuses impossible days such as 2023.02.29.
    const int year = value.mid(0, 4).toInt(&ok);
    if (!ok)
        return false;
    const int month = value.mid(5, 2).toInt(&ok);
    if (!ok)
        return false;
    const int day = value.mid(8, 2).toInt(&ok);
    return ok && QDate::isValid(year, month, day);
}

// The first failure ends the check, so the order of the tests decides which field the user is sent
// to. RegID is demanded only for KeyGenerator 1, and Project and the ExpireInKey format only for
// 3.
std::optional<Failure> checkProduct(TmeDBISAMTable& p, QChar decimalSymbol)
{
    for (const char* field : {"ProductNum", "ProductName", "Version"})
        if (empty(p, field))
            return Failure{QLatin1String(field), RequiredText};
    const int kind = p.value(QStringLiteral("KeyGenerator")).toInt();
    if (kind == 1 && empty(p, "RegID"))
        return Failure{QStringLiteral("RegID"), RequiredText};
    for (const char* field : {"Price", "UpgradePrice"})
        if (empty(p, field))
            return Failure{QLatin1String(field), RequiredText};
    if (kind == 3) {
        if (empty(p, "Project"))
            return Failure{QStringLiteral("Project"), RequiredText};
        const QString expire = text(p, "ExpireInKey");
        if (!expire.isEmpty() && !expireInKeyValid(expire, decimalSymbol))
            return Failure{QStringLiteral("ExpireInKey"), BadExpireText};
    }
    return std::nullopt;
}

void storeCurrentVersion(TDataModule1& dm)
{
    TmeDBISAMTable& product = *dm.ProductTable;
    TmeDBISAMTable& versions = *dm.VersionsTable;
    // Declared before the savepoint and so destroyed after it: the version's writes are settled
    // before the cursor is put back.
    CursorMemory memory(versions);
    versions.setIndexName(QStringLiteral("VersionsTableIndex1"));
    const QVariant productIndex = product.value(QStringLiteral("ProductIndex"));
    const QVariant label = product.value(QStringLiteral("Version"));
    // The version's failure is absorbed: its writes roll back alone, the product's save goes on.
    StoreTransaction savepoint(dm.database());
    try {
        // The key is the product together with the version label. Saving under a label already
        // stored overwrites that record, while a new label adds a record and leaves the older
        // versions alone.
        if (versions.findKey({productIndex, label}))
            versions.edit();
        else
            versions.insert();
        for (const char* f : {"ProductIndex", "Version", "RegID", "Password", "Price", "UpgradePrice", "KeyGenerator",
                              "GeneratorPath", "CommandLine", "ArmadilloVersion", "Project", "Certificate",
                              "ExpireInKey", "CopiesInKey", "OtherInfo"})
            versions.setValue(QLatin1String(f), product.value(QLatin1String(f)));
        // An empty date is not copied, so a version that already has a release date keeps it.
        if (!empty(product, "ReleaseDate"))
            versions.setValue(QStringLiteral("ReleaseDate"), product.value(QStringLiteral("ReleaseDate")));
        if (!dm.savePost(versions)) {
            dm.saveCancel(versions);
            return;
        }
        savepoint.commit();
    } catch (const StoreError&) {
        if (versions.isEditing())
            dm.saveCancel(versions);
        return;
    }
    dm.VersionLookupTable->refresh();
    // Must run before this function returns, because the versions cursor still stands on the
    // posted record here. The product has to be in edit state, and the caller's next post stores
    // the number.
    product.setValue(QStringLiteral("VersionNum"), versions.value(QStringLiteral("VersionNum")));
}

bool saveProduct(TDataModule1& dm, const QString& oldName)
{
    TmeDBISAMTable& product = *dm.ProductTable;
    // The state is read before any post, since posting ends it and the two branches could no
    // longer be told apart.
    const bool editing = product.state() == TableState::Edit;
    if (editing) {
        storeCurrentVersion(dm);
        if (!dm.savePost(product) || product.isEditing())
            return false;
        const QString newName = product.value(QStringLiteral("ProductName")).toString();
        if (newName != oldName)
            renameInRegistrations(dm, oldName, newName);
    } else {
        if (!dm.savePost(product) || product.isEditing())
            return false; // refused by the gate: nothing to report
        // The first post ended the insert, so the record is opened again to take the VersionNum
        // that storeCurrentVersion sets.
        product.edit();
        storeCurrentVersion(dm);
        if (!dm.savePost(product) || product.isEditing())
            return false;
    }
    dm.ProductLookupTable->refresh();
    return true;
}

int renameInRegistrations(TDataModule1& dm, const QString& oldName, const QString& newName)
{
    TmeDBISAMTable& regs = *dm.RegistrationTable;
    CursorMemory memory(regs);
    const bool caseOnly = oldName.toUpper() == newName.toUpper();
    regs.setIndexName(QStringLiteral("ProductName"));
    // The range is on the old name and stays fixed while the loop changes the very field it is
    // built on, which is why the step to the next record depends on the kind of rename.
    regs.setRange({oldName}, {oldName});
    int changed = 0;
    try {
        regs.first();
        while (!regs.eof() && regs.recordCount() > 0) {
            regs.edit();
            regs.setValue(QStringLiteral("ProductName"), newName);
            // A refused post ends the loop early. The records already renamed stay renamed and are
            // the ones counted in the result.
            if (!dm.savePost(regs)) {
                dm.saveCancel(regs);
                break;
            }
            ++changed;
            // A record renamed in letter case only stays inside the range: move on to the next one. Otherwise
            // it has left the range and the cursor stands on the next one already.
            if (caseOnly)
                regs.next();
            else
                regs.first();
        }
    } catch (const StoreError&) {
        if (regs.isEditing())
            dm.saveCancel(regs);
        throw;
    }
    return changed;
}

bool dependantsEditing(TDataModule1& dm)
{
    for (TmeDBISAMTable* t : {dm.RegReplysTable, dm.RegReplysLookupTable, dm.UpgradeTable, dm.ProductIDTable,
                              dm.ProductIDSLookupTable, dm.ProdIDSLookupTable, dm.RegistrationTable})
        if (t->isEditing())
            return true;
    return false;
}

namespace {
// Limits each dependant cursor to the current product for as long as it lives, then puts them back.
struct ProductLimits
{
    // The CursorMemory members are built before this body runs, so they hold the cursors as they
    // were before any range was set. The upgrades cursor is remembered without a range of its own,
    // because deleteProduct moves it indirectly.
    explicit ProductLimits(TDataModule1& dm)
        : replies(*dm.RegReplysTable), ids(*dm.ProductIDTable), registrations(*dm.RegistrationTable),
          upgrades(*dm.UpgradeTable), versions(*dm.VersionsTable)
    {
        const QVariant productNum = dm.ProductTable->value(QStringLiteral("ProductNum"));
        const QVariant productIndex = dm.ProductTable->value(QStringLiteral("ProductIndex"));
        limit(*dm.RegReplysTable, QStringLiteral("ByProdNum"), productNum);
        // With the filter left on, IDs hidden from display would be neither counted nor deleted.
        dm.ProductIDTable->setFiltered(false);
        limit(*dm.ProductIDTable, QStringLiteral("ProductNum"), productNum);
        limit(*dm.RegistrationTable, QStringLiteral("ProductID"), productNum);
        limit(*dm.VersionsTable, QStringLiteral("VersionsTableIndex1"), productIndex);
    }
    static void limit(TmeDBISAMTable& t, const QString& index, const QVariant& value)
    {
        t.setIndexName(index);
        t.setRange({value}, {value});
    }
    CursorMemory replies, ids, registrations, upgrades, versions;
};

void deleteAll(TmeDBISAMTable& t)
{
    // Each delete shrinks the set, so the loop starts again from the first record and ends when
    // the count reaches zero. The cursor must already be limited, or the whole table would be
    // emptied.
    while (t.recordCount() > 0) {
        t.first();
        t.deleteRecord();
    }
}
} // namespace

DependantCounts countDependants(TDataModule1& dm)
{
    ProductLimits limits(dm);
    DependantCounts c;
    c.replies = dm.RegReplysTable->recordCount();
    c.registrationIds = dm.ProductIDTable->recordCount();
    c.registrations = dm.RegistrationTable->recordCount();
    c.versions = dm.VersionsTable->recordCount();
    return c;
}

QString deleteQuestion(const QString& productName, const DependantCounts& c)
{
    QString q = QStringLiteral("Delete %1?").arg(productName);
    if (c.registrations > 0)
        q += QStringLiteral("\rThis will Delete %1 Registration Record(s)!").arg(c.registrations);
    if (c.registrationIds > 0)
        q += QStringLiteral("\rThis will Delete %1 Product Registration ID Record(s)!").arg(c.registrationIds);
    if (c.replies > 0)
        q += QStringLiteral("\rThis will Delete %1 Registration Reply Record(s)!").arg(c.replies);
    return q;
}

void deleteProduct(TDataModule1& dm)
{
    {
        // The limits take their values from the current product, so they are set while it still
        // exists. The inner block ends before the product is deleted, which puts the dependant
        // cursors back first.
        ProductLimits limits(dm);
        TmeDBISAMTable& regs = *dm.RegistrationTable;
        while (regs.recordCount() > 0) {
            regs.first();
            // The upgrades cursor follows the registrations cursor: it holds this registration's upgrades.
            deleteAll(*dm.UpgradeTable);
            regs.deleteRecord();
        }
        deleteAll(*dm.ProductIDTable);
        deleteAll(*dm.RegReplysTable);
        deleteAll(*dm.VersionsTable);
        dm.VersionLookupTable->refresh();
    }
    dm.ProductTable->deleteRecord();
    dm.ProductLookupTable->refresh();
}

} // namespace ProductRules
