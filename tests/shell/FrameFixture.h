#pragma once

#include "support/TempFolder.h"

#include "base/DisplayFormats.h"
#include "shell/MessageBox.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"

#include <QLocale>
#include <QPair>
#include <gtest/gtest.h>
#include <memory>

// Field values to put into a record.
using Values = QList<QPair<const char*, QVariant>>;

// A data module on a fresh program folder, message boxes answered by the test.
class FrameFixture : public ::testing::Test
{
protected:
    FrameFixture()
        : settings(folder.file(QStringLiteral("quorvane.INI")), folder.dataFolder()),
          formats(QLocale(QLocale::English, QLocale::UnitedStates))
    {
        qputenv("QUORVANE_KEY_FILE", folder.file(QStringLiteral("vault.key")).toUtf8());
        settings.load();
        settings.chooseDefaultCurrency(formats.locale());
        dm = std::make_unique<TDataModule1>(settings, formats, folder.path());
        dm->openStore();
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
    }
    ~FrameFixture() override
    {
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
    }

    // Inserts and saves a record through the table's gate.
    void addRecord(TmeDBISAMTable& t, const Values& values)
    {
        t.insert();
        for (const auto& [name, value] : values)
            t.setValue(QLatin1String(name), value);
        ASSERT_TRUE(dm->savePost(t));
    }

    TempFolder folder;
    Settings settings;
    DisplayFormats formats;
    std::unique_ptr<TDataModule1> dm;
};
