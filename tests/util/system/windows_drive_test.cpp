/*
 * Tests WindowsDrive parsing of quoted CSV lines and the local volume list.
 */
#include <gtest/gtest.h>

#include "util/windows_drive.h"

TEST(WindowsDrive, ParseTable)
{
    const struct {
        const char* line;
        const char* letter;
        std::optional<qint64> free;
    } cases[] = {
        {R"("C:","123456","999999")", "C:", 123456},
        {R"("D:","","")", "D:", std::nullopt},
        {R"("E:","n/a","1")", "E:", std::nullopt},
        {R"("F:","1")", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const WindowsDrive drive = WindowsDrive::parse(QString::fromUtf8(c.line));
        EXPECT_EQ(drive.driveLetter, QString::fromUtf8(c.letter)) << c.line;
        EXPECT_EQ(drive.freeSpace, c.free) << c.line;
    }
    EXPECT_EQ(WindowsDrive::parse(R"("D:","","")").toString(), "DriveLetter: D:, FreeSpace: null");
}

TEST(WindowsDrive, LocalVolumesStartAtTheRoot)
{
    const QList<WindowsDrive> drives = WindowsDrive::localVolumes();
    ASSERT_FALSE(drives.isEmpty());
    // On this platform the first volume is the root "/", which has real free space, and /proc
    // mounts are left out.
    EXPECT_EQ(drives.first().driveLetter, "/");
    ASSERT_TRUE(drives.first().freeSpace.has_value());
    EXPECT_GT(*drives.first().freeSpace, 0);
    for (const WindowsDrive& drive : drives)
        EXPECT_FALSE(drive.driveLetter.startsWith("/proc")) << drive.driveLetter.toStdString();
}
