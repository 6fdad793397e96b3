/*
 * Checks the process-wide values held by Global. The session id is eight characters long and stays
 * fixed until resetForTests. The main window has id zero, and extra windows count up from
 * kFirstExtraWindowId. The 32-character auth key is renewed by each reset. The temp folder is
 * readable only by its owner, and removeTempFolder deletes it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "model/global.h"

TEST(Global, SessionIdIsStableInOneProcess)
{
    const QString first = Global::sessionId();
    EXPECT_EQ(first.size(), 8);
    EXPECT_EQ(Global::sessionId(), first);
}

TEST(Global, SessionIdsDifferAcrossResets)
{
    const QString first = Global::sessionId();
    Global::resetForTests();
    EXPECT_NE(Global::sessionId(), first);
}

TEST(Global, MainWindowIsZero)
{
    // The reset comes first so that ids taken by earlier tests do not shift the expected values.
    Global::resetForTests();
    EXPECT_EQ(Global::windowId(), 0);
    EXPECT_EQ(Global::takeNextWindowId(), Global::kFirstExtraWindowId);
    EXPECT_EQ(Global::takeNextWindowId(), Global::kFirstExtraWindowId + 1);
}

TEST(Global, AuthKeyIs128RandomBits)
{
    Global::resetForTests();
    const QString key = Global::commClientAuthKey();
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(Global::commClientAuthKey(), key);
    Global::resetForTests();
    EXPECT_NE(Global::commClientAuthKey(), key);
}

TEST(Global, TempFolderIsPrivateAndRemoved)
{
    const QString folder = Global::tempFolder();
    QFileInfo info(folder);
    ASSERT_TRUE(info.isDir());
    EXPECT_TRUE(info.fileName().startsWith("talvora"));
    // Masks out group read, other read and other write; if any of these bits is set, the result is
    // non-zero and the check fails.
    EXPECT_EQ(info.permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther), 0);
    Global::removeTempFolder();
    EXPECT_FALSE(QFileInfo::exists(folder));
}
