#pragma once

#include "support/ProgramFixture.h"

#include "store/Schema.h"
#include "store/meDBISAMTable.h"

#include <QCoreApplication>
#include <QProcess>

// A data module on a fresh program folder, with rows added straight into the store (no window hooks).
class PoolFixture : public ProgramFixture
{
protected:
    // Adds a record on a cursor of its own; the new record's auto-increment number.
    int add(const char* fileName, const Values& values)
    {
        auto t = TmeDBISAMTable::openCursor(dm->database(), QLatin1String(fileName));
        t->insert();
        for (const auto& [name, value] : values)
            t->setValue(QLatin1String(name), value);
        t->post();
        const int autoInc = t->definition().autoIncField();
        return autoInc < 0 ? 0 : t->field(autoInc).asInteger();
    }

    void addProduct(const QString& productNum, const QString& regId, const QString& password, int regRule = 1,
                    int passwordRule = 1)
    {
        add("Products.DAT", {{"ProductNum", productNum},
                             {"ProductName", QStringLiteral("Product ") + productNum},
                             {"RegID", regId},
                             {"Password", password},
                             {"RegIDAddRule", regRule},
                             {"PasswordAddRule", passwordRule},
                             {"KeyGenerator", 1}});
    }

    int addId(const QString& productNum, const QString& regId, const QString& password = {},
              const QVariant& userNum = {})
    {
        return add("ProductIDs.DAT", {{"ProductNum", productNum},
                                      {"RegistrationID", regId},
                                      {"InstallPassword", password.isEmpty() ? QVariant() : QVariant(password)},
                                      {"UserNum", userNum},
                                      {"Fraud", userNum.isValid()}});
    }

    // One field of the record with that number (auto-increment), invalid when there is none.
    QVariant valueOf(const char* fileName, const char* index, int number, const char* field)
    {
        auto t = TmeDBISAMTable::openCursor(dm->database(), QLatin1String(fileName), QLatin1String(index));
        if (!t->findKey({number}))
            return {};
        return t->value(QLatin1String(field));
    }
    int countOf(const char* fileName)
    {
        return TmeDBISAMTable::openCursor(dm->database(), QLatin1String(fileName))->recordCount();
    }

    // Every record of every table as text, in record order.
    std::string snapshot()
    {
        QStringList rows;
        for (const Schema::TableSpec& table : Schema::tables()) {
            auto t = TmeDBISAMTable::openCursor(dm->database(), table.def.fileName);
            for (t->first(); !t->eof(); t->next()) {
                QStringList fields{table.def.fileName};
                for (int i = 0; i < t->fieldCount(); ++i)
                    fields << t->field(i).value().toString();
                rows << fields.join(QLatin1Char('|'));
            }
        }
        return rows.join(QLatin1Char('\n')).toStdString();
    }

    // Runs this test program as a child that opens the same program folder, runs the cascade named by
    // role on the record number and kills itself with SIGKILL right before its killAt-th data write.
    // The child's exit status.
    QProcess::ExitStatus runKilledChild(const QString& role, int number, int killAt)
    {
        dm->closeStore();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_CASCADE_CHILD"), role);
        env.insert(QStringLiteral("QUORVANE_CASCADE_FOLDER"), folder.path());
        env.insert(QStringLiteral("QUORVANE_CASCADE_NUMBER"), QString::number(number));
        env.insert(QStringLiteral("QUORVANE_CASCADE_KILL_AT"), QString::number(killAt));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CascadeChild.Run")});
        EXPECT_TRUE(child.waitForFinished(60000));
        dm->openStore();
        return child.exitStatus();
    }
};
