#pragma once

#include "store/TableDefinition.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

// The SQL text for one table of the store: its creation, its indexes, the statements a cursor reads and
// writes records with, and the order and conditions of a cursor's record list. Values never enter the
// text: every value is a bound parameter returned beside it; names come from the table's definition.
class TableSql
{
public:
    TableSql() = default;
    explicit TableSql(const TableDef& def) : m_def(def) {}
    const TableDef& definition() const { return m_def; }

    QString table() const;    // the quoted SQL table name
    QString idColumn() const; // the quoted record id column
    QString createTable() const;
    QStringList createIndexes() const;
    // One index's CREATE statement; empty for the index the record id already is.
    QString createIndex(const IndexDef& index) const;
    // Whether the index's text fields fold case (the collation applies to them).
    static bool foldsCase(const IndexDef* index, const FieldDef* field);

    QString selectColumns() const; // the stored fields, in order
    QString loadRecord() const;    // the stored fields of the record whose id is bound
    QString insertRecord(const QList<int>& fields) const;
    QString updateRecord(const QList<int>& fields) const; // the id is bound after the fields
    QString deleteRecord() const;
    QString selectKey(const IndexDef& index) const; // the index's fields of the record whose id is bound

    // "ORDER BY" terms of an index (null: record id order), ending with the record id.
    QString orderBy(const IndexDef* index, bool reverse = false) const;
    // The index's first fields against values: "=" (equal, nulls equal), ">=" or "<=" (tuple order).
    QString keyCondition(const IndexDef* index, const QVariantList& values, const QString& op,
                         QVariantList& binds) const;
    // A range whose ends are equal: its text compares each field with IS (a key), not with >= and <=.
    static bool rangeIsOneKey(const QVariantList& start, const QVariantList& end);
    // Only the values keyCondition binds, for a condition whose text is already known.
    void keyBinds(const IndexDef* index, const QVariantList& values, QVariantList& binds) const;

    // What limits a cursor's records: its key range, its master, its filter expression.
    struct Conditions
    {
        const IndexDef* index = nullptr;
        bool rangeActive = false;
        QVariantList rangeStart;
        QVariantList rangeEnd;
        bool masterInactive = false;
        QString filter; // empty when no filter applies
        bool filterCaseInsensitive = false;
    };
    // " WHERE ..." or empty.
    QString where(const Conditions& conditions, QVariantList& binds) const;
    // The ids (and with columns, the stored fields) of the records under where, in order.
    QString list(const QString& where, const IndexDef* index, bool withColumns) const;
    // One record id under where and an extra condition, in order (the first when first).
    QString find(const QString& where, const QString& condition, const IndexDef* index, bool first) const;
    // 1 when the record whose id is bound last passes where.
    QString passes(const QString& where) const;
    // Whether the record exists (bind the record id).
    QString exists() const;
    // The ids under where between two ids, both included (bind them last, lowest first); with an index, each
    // id is followed by that index's key fields.
    QString passingBetween(const QString& where, const IndexDef* keyIndex) const;

private:
    QString column(const QString& fieldName) const;

    TableDef m_def;
};
