#pragma once

#include "support/TempFolder.h"

#include "base/DisplayFormats.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"

#include <gtest/gtest.h>
#include <memory>

// A data module over a fresh program folder, en_US formats, the vault key inside the folder.
class DataModuleTest : public ::testing::Test
{
protected:
    DataModuleTest()
        : settings(folder.file(QStringLiteral("quorvane.INI")), folder.dataFolder()),
          formats(QLocale(QLocale::English, QLocale::UnitedStates))
    {
        qputenv("QUORVANE_KEY_FILE", folder.file(QStringLiteral("vault.key")).toUtf8());
        settings.load();
        settings.chooseDefaultCurrency(formats.locale());
    }

    TDataModule1& open()
    {
        dm = std::make_unique<TDataModule1>(settings, formats, folder.path());
        dm->openStore();
        return *dm;
    }

    static void put(TmeDBISAMTable& t, const QList<QPair<const char*, QVariant>>& values)
    {
        for (const auto& [name, value] : values)
            t.setValue(QLatin1String(name), value);
    }

    // Inserts and saves a record through the table's gate.
    void addRecord(TmeDBISAMTable& t, const QList<QPair<const char*, QVariant>>& values)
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
