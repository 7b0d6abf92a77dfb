#pragma once

#include "support/TempFolder.h"
#include "store/StoreDatabase.h"
#include "store/StoreError.h"
#include "store/meDBISAMTable.h"

#include <gtest/gtest.h>
#include <memory>

// A store in a fresh temporary data folder, with cursors that live as long as the test.
class StoreFixture : public ::testing::Test
{
protected:
    StoreFixture() { db.open(folder.dataFolder()); }

    TmeDBISAMTable& cursor(const QString& fileName, const QString& indexName = {})
    {
        auto t = std::make_unique<TmeDBISAMTable>();
        t->setDatabase(&db);
        t->setTableName(fileName);
        t->setIndexName(indexName);
        t->open();
        cursors.push_back(std::move(t));
        return *cursors.back();
    }

    TmeDBISAMTable& create(const TableDef& def, int minor = 0)
    {
        TmeDBISAMTable t;
        t.setDatabase(&db);
        t.setDefinition(def);
        t.NewUserMinorVersion = minor;
        t.createTable();
        return cursor(def.fileName);
    }

    // Reads one column of every record in the cursor's order, from first to last.
    static QStringList column(TmeDBISAMTable& t, const QString& field)
    {
        QStringList values;
        for (t.first(); !t.eof(); t.next())
            values << t.fieldByName(field).asString();
        return values;
    }

    static void add(TmeDBISAMTable& t, const QList<QPair<QString, QVariant>>& values)
    {
        t.insert();
        for (const auto& [name, value] : values)
            t.setValue(name, value);
        ASSERT_TRUE(t.post());
    }

    TempFolder folder;
    StoreDatabase db;
    std::vector<std::unique_ptr<TmeDBISAMTable>> cursors;
};
