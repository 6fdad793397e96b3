/*
 * Table-driven tests of the path helpers in rclone_path, which split and join a root ("fs") and a
 * path. Each case lists the inputs, a windows flag where the result depends on the daemon's
 * platform, and the expected output; a failure prints the inputs. A local root is "/" or one
 * character, a colon and a forward slash. makeFsString joins a local root with a path into an
 * absolute path, and a remote name with a path through a colon.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStandardPaths>

#include <optional>

#include "util/rclone_path.h"

using namespace rclone_path;

namespace {

// One getFsPath case: fs a and path b go in, with the expected fs and path coming out.
struct PairCase {
    const char* a;
    const char* b;
    bool windows;
    const char* first;
    const char* second;
};

}  // namespace

TEST(RclonePath, IsLocalFs)
{
    // Only a bare root counts as local, "1:/" included; a backslash, a missing slash or any path
    // after the root does not.
    const QList<std::pair<const char*, bool>> cases = {
        {"/", true},      {"C:/", true},     {"1:/", true},  {"C:\\", false}, {"C:", false},
        {"//", false},    {"gdrive", false}, {"", false},    {"C:/x", false}, {"/home", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(isLocalFs(QString::fromUtf8(name)), expected) << name;
    // An absent name is not local.
    EXPECT_FALSE(isLocalFs(std::optional<QString>()));
}

TEST(RclonePath, GetFsPath)
{
    // getFsPath adds the colon to a remote name (an empty name becomes ":") and drops a leading
    // slash from the path; on Windows an absolute drive path moves a local root to that drive.
    const QList<PairCase> cases = {
        {"gdrive", "/photos/a.jpg", false, "gdrive:", "photos/a.jpg"},
        {"gdrive:", "photos", false, "gdrive:", "photos"},
        {"", "a.txt", false, ":", "a.txt"},
        {"/", "/home/me/a.txt", false, "/", "home/me/a.txt"},
        {"C:/", "D:/data/a.txt", true, "D:/", "data/a.txt"},
        {"C:/", "data/a.txt", true, "C:/", "data/a.txt"},
        {"C:/", "/data/a.txt", true, "C:/", "data/a.txt"},
        // On a Unix daemon a drive-like path is an ordinary name.
        {"/", "C:/x", false, "/", "C:/x"},
        // Only local roots switch drives; a remote keeps its name.
        {"gdrive", "D:/x", true, "gdrive:", "D:/x"},
        {"C:/", "D:", true, "C:/", "D:"},
    };
    for (const PairCase& c : cases) {
        const auto [fs, path] = getFsPath(c.a, c.b, c.windows);
        EXPECT_EQ(fs, QString::fromUtf8(c.first)) << c.a << " " << c.b;
        EXPECT_EQ(path, QString::fromUtf8(c.second)) << c.a << " " << c.b;
    }
}

TEST(RclonePath, MakeFsStringIsAbsoluteForLocalRoots)
{
    struct Case {
        const char* remote;
        const char* path;
        bool windows;
        const char* fsString;
        bool local;
    };
    // A remote keeps the path's leading slash after the colon; a local root gives an absolute path
    // with one slash, and the last case shows "/" counts as local even when windows is true.
    const QList<Case> cases = {
        {"gdrive", "/photos", false, "gdrive:/photos", false},
        {"gdrive", "photos", true, "gdrive:photos", false},
        {"gdrive", "", false, "gdrive:", false},
        {"/", "/home/me", false, "/home/me", true},
        {"/", "home/me", false, "/home/me", true},
        {"/", "", false, "/", true},
        {"C:/", "Users/me", true, "C:/Users/me", true},
        {"C:/", "/Users/me", true, "C:/Users/me", true},
        {"C:/", "", true, "C:/", true},
        {"/", "x", true, "/x", true},
    };
    for (const Case& c : cases) {
        const auto [fsString, local] = makeFsString(c.remote, c.path, c.windows);
        EXPECT_EQ(fsString, QString::fromUtf8(c.fsString)) << c.remote << " " << c.path;
        EXPECT_EQ(local, c.local) << c.remote << " " << c.path;
    }
}

TEST(RclonePath, GetFsAndPath)
{
    // The last colon splits fs from path, so "a:b:c" gives "a:b" and "c", and a leading slash of
    // the path is dropped; with no colon the text is the fs and, without its leading slash, also
    // the path.
    const QList<std::tuple<const char*, const char*, const char*>> cases = {
        {"gdrive:photos/2020", "gdrive", "photos/2020"},
        {"gdrive:/photos", "gdrive", "photos"},
        {"gdrive:", "gdrive", ""},
        {"/:home/me", "/", "home/me"},
        {"C:/:Users/me", "C:/", "Users/me"},
        {"/home/me", "/home/me", "home/me"},
        {"plain", "plain", "plain"},
        {"a:b:c", "a:b", "c"},
    };
    for (const auto& [text, fs, path] : cases) {
        const auto got = getFsAndPath(text);
        EXPECT_EQ(got.first, QString::fromUtf8(fs)) << text;
        EXPECT_EQ(got.second, QString::fromUtf8(path)) << text;
    }
}

TEST(RclonePath, RemoteFsStringsRoundTripExceptLeadingSlash)
{
    for (const char* path : {"photos/a.jpg", "/photos/a.jpg", ""}) {
        // Joining then splitting a remote gives back the name, and the path without any leading
        // slash.
        const auto [fsString, local] = makeFsString("gdrive", path, false);
        ASSERT_FALSE(local);
        const auto [fs, back] = getFsAndPath(fsString);
        EXPECT_EQ(fs, "gdrive");
        EXPECT_EQ(back, QString::fromUtf8(path).remove(QRegularExpression("^/")));
    }
    // The root of a Unix daemon gives the whole absolute path as fs.
    EXPECT_EQ(getFsAndPath(makeFsString("/", "home/me", false).first).first, "/home/me");
}

TEST(RclonePath, RemovePrefix)
{
    // removePrefix strips the fs's path part and the slash after it; a path outside it comes back
    // unchanged, and an fs with no path only loses the leading slash.
    const QList<std::tuple<const char*, const char*, const char*>> cases = {
        {"gdrive:photos", "photos/2020/a.jpg", "2020/a.jpg"},
        {"gdrive:photos", "/other/a.jpg", "/other/a.jpg"},
        {"gdrive:", "/a/b", "a/b"},
        {"gdrive:", "a/b", "a/b"},
        {"/home/me", "/home/me/x", "x"},
        {"gdrive:photos", "photos", ""},
    };
    for (const auto& [fsString, path, expected] : cases)
        EXPECT_EQ(removePrefix(fsString, path), QString::fromUtf8(expected)) << fsString << path;
}

TEST(RclonePath, SmallTextRules)
{
    // The parent drops the last segment and one slash: "a/b/" gives "a" because the trailing slash
    // ends an empty segment, "a//b" gives "a", and a top-level name or "/" gives empty.
    const QList<std::pair<const char*, const char*>> parents = {
        {"a/b/c.txt", "a/b"}, {"/a.txt", ""}, {"a.txt", ""}, {"", ""},
        {"a/b/", "a"},        {"/a/b", "/a"}, {"a//b", "a"}, {"/", ""},
    };
    for (const auto& [path, parent] : parents)
        EXPECT_EQ(getParentPath(path), QString::fromUtf8(parent)) << path;

    // deleteColonInString and removeTrailingSlash each remove one trailing character only;
    // addLeadingSlash adds a slash only when it is missing, so empty becomes "/".
    EXPECT_EQ(deleteColonInString("gdrive:"), "gdrive");
    EXPECT_EQ(deleteColonInString("gdrive::"), "gdrive:");
    EXPECT_EQ(deleteColonInString(""), "");
    EXPECT_EQ(addLeadingSlash(""), "/");
    EXPECT_EQ(addLeadingSlash("/a"), "/a");
    EXPECT_EQ(addLeadingSlash("a"), "/a");
    EXPECT_EQ(removeTrailingSlash("X:/"), "X:");
    EXPECT_EQ(removeTrailingSlash("a/b//"), "a/b/");
    EXPECT_EQ(removeTrailingSlash("a"), "a");
}

TEST(RclonePath, DefaultLogFolderIsTheDocumentsFolder)
{
    // Also expected to be non-empty on the machine running the test.
    EXPECT_EQ(getDefaultLogFolderPath(),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_FALSE(getDefaultLogFolderPath().isEmpty());
}
