#include "support/TempFolder.h"

#include "shell/SingleInstance.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

// This process holds the program folder's lock; a real second copy of the program must ask it to come to
// the front and end without a window.
TEST(SingleInstanceTest, ASecondCopyActivatesTheFirstAndEnds)
{
    TempFolder folder;
    SingleInstance first(SingleInstance::keyFor(QStringLiteral("Quorvane"), folder.path()));
    ASSERT_TRUE(first.claim());
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    SingleInstance other(SingleInstance::keyFor(QStringLiteral("Quorvane"), folder.path()));
    EXPECT_FALSE(other.claim());

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANE_HOME"), folder.path());
    env.insert(QStringLiteral("QUORVANE_KEY_FILE"), folder.file(QStringLiteral("vault.key")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(QUORVANE_EXE), {});
    ASSERT_TRUE(second.waitForStarted());
    EXPECT_TRUE(activated.wait(10000));
    EXPECT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // It ended before creating anything in the program folder.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Data"))));
}

TEST(SingleInstanceTest, CopiesOfDifferentProgramFoldersRunSideBySide)
{
    TempFolder one;
    TempFolder two;
    SingleInstance a(SingleInstance::keyFor(QStringLiteral("Quorvane"), one.path()));
    SingleInstance b(SingleInstance::keyFor(QStringLiteral("Quorvane"), two.path()));
    EXPECT_TRUE(a.claim());
    EXPECT_TRUE(b.claim());
}
