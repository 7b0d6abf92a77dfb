#pragma once

#include "store/TableDefinition.h"

#include <QString>
#include <QVariantList>

// A filter expression of the small language the program uses ("UserNum = NULL",
// "FixedVersion IS NULL AND Priority=3", "(ValidEmail = True) and (Fraud = False)") read into an SQL
// condition whose values are all bound parameters. Field names must be fields of the table; they are
// written into the SQL from the table's definition, never from the expression's text.
//
// Grammar: expr := term (OR term)*; term := factor (AND factor)*; factor := NOT factor | '(' expr ')' |
// field op value | field IS [NOT] NULL; op := = <> != < > <= >= LIKE; value := NULL | TRUE | FALSE |
// number | 'text' | "text". "field = NULL" means IS NULL, "field <> NULL" IS NOT NULL. Text compares
// (LIKE included: '%' any run, '_' one character) with case unless the expression is case-insensitive;
// then it folds case as the store's case-insensitive indexes do (CaseFolding).
struct CompiledFilter
{
    QString sql;        // empty when the expression is empty
    QVariantList binds; // in the order of the '?' placeholders
};

CompiledFilter compileFilter(const TableDef& def, const QString& expression, bool caseInsensitive = false);
