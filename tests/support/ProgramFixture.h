#pragma once

#include "support/TempFolder.h"

#include "base/DisplayFormats.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"

#include <QLocale>
#include <QPair>
#include <gtest/gtest.h>
#include <memory>

// Field values to put into a record.
using Values = QList<QPair<const char*, QVariant>>;

// A program folder of its own for each test: settings read from it, en_US formats, the vault key inside it,
// and (unless the test opens it later) a data module with its store open.
class ProgramFixture : public ::testing::Test
{
protected:
    explicit ProgramFixture(bool openStore = true)
        : settings(folder.file(QStringLiteral("quorvane.INI")), folder.dataFolder()),
          formats(QLocale(QLocale::English, QLocale::UnitedStates))
    {
        qputenv("QUORVANE_KEY_FILE", folder.file(QStringLiteral("vault.key")).toUtf8());
        settings.load();
        settings.chooseDefaultCurrency(formats.locale());
        if (openStore)
            open();
    }

    TDataModule1& open()
    {
        dm = std::make_unique<TDataModule1>(settings, formats, folder.path());
        dm->openStore();
        return *dm;
    }

    static void put(TmeDBISAMTable& t, const Values& values)
    {
        for (const auto& [name, value] : values)
            t.setValue(QLatin1String(name), value);
    }

    // Inserts and saves a record through the table's gate.
    void addRecord(TmeDBISAMTable& t, const Values& values)
    {
        t.insert();
        put(t, values);
        ASSERT_TRUE(dm->savePost(t));
    }

    TempFolder folder;
    Settings settings;
    DisplayFormats formats;
    std::unique_ptr<TDataModule1> dm;
};
