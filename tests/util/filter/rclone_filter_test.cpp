/*
 * Tests RcloneFilter, which parses rclone-style filter lines into FilterRule objects and decides
 * whether a path is excluded, together with the settings provider that stores exclude rules and
 * the default filter catalogue. Globs become anchored regular expressions. Each rule also computes
 * a literal prefix, suffixes and required text from its glob, and rule.matches uses these
 * shortcuts; a test checks they always agree with the expression. Verdicts are compared with the
 * rclone tool over a temporary file tree. The settings tests cover adding, skipping duplicates,
 * saving as JSON strings, loading and clearing.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "controller/provider/filter_settings_provider.h"
#include "model/filter_tree_node.h"
#include "util/provider.h"
#include "util/rclone_filter.h"
#include "util/shared_preferences.h"

namespace {

// Turns QString into std::string for readable gtest failure messages.
std::string s(const QString& text)
{
    return text.toStdString();
}

TEST(RcloneFilterGlob, TranslatesGlobsToExpressions)
{
    // A glob without a leading / may match at any depth through (^|/), while a leading / anchors
    // it to the root. * and ? stay within one path segment as [^/]. {a,b} becomes an alternation,
    // {{...}} passes a raw expression through inside a group, and punctuation such as - and . is
    // escaped.
    const QList<std::pair<QString, QString>> table{
        {"*.tmp", R"((^|/)[^/]*\.tmp$)"},
        {"/build/", R"(^/build/.*$)"},
        {"**/cache", R"((^|/).*/cache$)"},
        {"file?.{jpg,png}", R"((^|/)file[^/]\.(jpg|png)$)"},
        {"my-dir", R"((^|/)my\-dir$)"},
        {"[a-c]x", R"((^|/)[a-c]x$)"},
        {"{{a.*}}", R"((^|/)(a[^/]*)$)"},
        {R"(\d.txt)", R"((^|/)\d\.txt$)"},
    };
    for (const auto& [glob, expected] : table)
        EXPECT_EQ(s(RcloneFilter::globToPattern(glob)), s(expected)) << s(glob);
}

TEST(RcloneFilterGlob, BadGlobsFailWithTheirMessage)
{
    // Three stars in a row, unbalanced brackets or braces, nested single braces and an unclosed {{
    // each throw FilterFormatError, with the glob quoted in the message.
    const QList<std::pair<QString, QString>> table{
        {"a***b", "Too many stars in glob: a***b"},
        {"[abc", "Mismatched '[' and ']' in glob [abc"},
        {"{a,{b}}", "Can't nest '{' '}' in glob {a,{b}}"},
        {"a]", "Mismatched ']' in glob a]"},
        {"a}", "Mismatched '{' and '}' in glob a}"},
        {"{a", "Mismatched '{' and '}' in glob {a"},
        {"{{a", "Mismatched '{{' and '}}' in glob {{a"},
    };
    for (const auto& [glob, message] : table) {
        try {
            RcloneFilter::globToRegExp(glob);
            ADD_FAILURE() << "no error for " << s(glob);
        } catch (const FilterFormatError& e) {
            EXPECT_EQ(std::string(e.what()), s(message));
        }
    }
}

TEST(RcloneFilterRules, ParsesLines)
{
    RcloneFilter filter;
    // Comments, empty lines and blank lines are skipped, the kept line is trimmed, and a leading -
    // makes an exclude rule.
    filter.addRules({"#comment", "", "   ", "- *.log "});
    ASSERT_EQ(filter.rules.size(), 1);
    EXPECT_EQ(s(filter.rules[0].pattern), "*.log");
    EXPECT_FALSE(filter.rules[0].include);
    EXPECT_FALSE(filter.hasIncludeRules);
    // A line with no sign becomes an include rule, which toString shows with +, and it sets
    // hasIncludeRules.
    filter.addRule("docs/**");
    EXPECT_TRUE(filter.hasIncludeRules);
    EXPECT_EQ(s(filter.rules[1].toString()), "+ docs/**");
    // A bad line fails and keeps the rules before it.
    EXPECT_THROW(filter.addRule("- [x"), FilterFormatError);
    EXPECT_EQ(filter.rules.size(), 2);
    filter.clearRules();
    EXPECT_TRUE(filter.rules.isEmpty());
    EXPECT_FALSE(filter.hasIncludeRules);
}

TEST(RcloneFilterRules, Verdicts)
{
    struct Case {
        QStringList rules;
        QString path;
        bool excluded;
    };
    const QList<Case> table{
        {{"- *.tmp"}, "/a.txt", false},
        {{"- *.tmp"}, "/x/a.tmp", true},
        {{"+ *.jpg"}, "/a.txt", true},
        {{"+ *.jpg"}, "/a.jpg", false},
        {{"- *.jpg", "+ /keep/*.jpg"}, "/keep/x.jpg", true},
        {{"- /node_modules/"}, "/node_modules/a/b.js", true},
        {{"- /node_modules/"}, "/src/node_modules/a.js", false},
        {{"- node_modules/"}, "/src/node_modules/a.js", true},
        {{"- node_modules/"}, "/node_modules/a/b.js", true},
    };
    for (const Case& c : table) {
        RcloneFilter filter;
        filter.addRules(c.rules);
        EXPECT_EQ(filter.shouldExclude(c.path, QString(), false), c.excluded)
            << s(c.rules.join(" | ")) << " " << s(c.path);
    }
    RcloneFilter all;
    all.addRule("- *");
    // A directory is not excluded here even by - *.
    EXPECT_FALSE(all.shouldExclude("/dir", QString(), true)) << "folders are never excluded";
}

// The plain-text shortcuts come from the glob alone and never change a
// verdict: each rule gives the same answer as its expression on every path.
TEST(RcloneFilterRules, ShortcutsFollowTheGlob)
{
    struct Case {
        QString glob;
        QString prefix;
        QStringList suffixes;
        QString required;
        bool suffixDecides;
    };
    // Shortcuts come only from plain text: each alternative gives a suffix, and a character class
    // cuts the suffix after it (humbs.db). An empty alternative, {{...}}, or braces holding
    // escapes or brackets give no shortcut at all. In this table suffixDecides is true only for a
    // leading * followed by literal text or alternatives, where a matching suffix alone settles
    // the match.
    const QList<Case> table{
        {"*.tmp", "", {".tmp"}, "", true},
        {"*.{jpg,png}", "", {".jpg", ".png"}, "", true},
        {"*{a,b}", "", {"a", "b"}, "", true},
        {"*.sqlite-{wal,shm}", "", {".sqlite-wal", ".sqlite-shm"}, "", true},
        {"*.{a,}", "", {}, "", false},
        {"/build/", "/build/", {}, "", false},
        {"/src/*.cpp", "/src/", {".cpp"}, "", false},
        {"**/node_modules/**", "", {}, "/node_modules/", false},
        {"[Tt]humbs.db", "", {"humbs.db"}, "", false},
        {"*.[oa]", "", {}, "", false},
        {"photos/**/raw/*.{cr2,nef}", "", {".cr2", ".nef"}, "photos/", false},
        {"a\\*b.txt", "", {"b.txt"}, "", false},
        {"\\d.txt", "", {".txt"}, "", false},
        {"dir/file.txt", "", {"dir/file.txt"}, "", false},
        {"{{.*\\.bak}}", "", {}, "", false},
        {"x{{y}}.txt", "", {}, "", false},
        {"**", "", {}, "", false},
        {"{a\\},bcd}x", "", {}, "", false},
        {"{[}],bcd}x", "", {}, "", false},
    };
    for (const Case& c : table) {
        RcloneFilter filter;
        filter.addRule("- " + c.glob);
        const FilterRule& rule = filter.rules.at(0);
        EXPECT_EQ(s(rule.literalPrefix), s(c.prefix)) << s(c.glob);
        EXPECT_EQ(rule.literalSuffixes, c.suffixes) << s(c.glob);
        EXPECT_EQ(s(rule.requiredText), s(c.required)) << s(c.glob);
        EXPECT_EQ(rule.suffixDecides, c.suffixDecides) << s(c.glob);
    }

    // Every glob is tried on every path; rule.matches, which uses the shortcuts, must give the
    // same answer as the compiled regex.
    const QStringList globs{"*.tmp", "*.{jpg,png}", "*{a,b}", "/build/", "/src/*.cpp", "**/node_modules/**",
                            "[Tt]humbs.db", "*.[oa]", "photos/**/raw/*.{cr2,nef}", "a\\*b.txt", "dir/file.txt",
                            "{{.*\\.bak[0-9]+}}", "file?.dat", "/scratch*/**", ".Trash-*/", "*~", "cache/",
                            "**/secret*", "backup-20[0-9][0-9]-*.tar", "{a\\},bcd}x", "{[}],bcd}x"};
    const QStringList paths{"/a.tmp", "/x/a.tmp", "/a.tmp/x", "/.tmp", "/p.jpg", "/p.png/q", "/xa", "/b",
                            "/build/x", "/x/build/y", "/src/m.cpp", "/src/x/m.cpp", "/a/node_modules/b",
                            "/node_modules/b", "/Thumbs.db", "/x/thumbs.db", "/humbs.db", "/m.o", "/m.a.b",
                            "/photos/1/raw/p.cr2", "/x/photos/raw/p.nef", "/a*b.txt", "/aXb.txt", "/dir/file.txt",
                            "/x/dir/file.txt", "/xdir/file.txt", "/k.bak12", "/k.bak", "/file1.dat", "/file12.dat",
                            "/scratch1/a", "/x/scratch/a", "/.Trash-1000/f", "/f~", "/cache/f", "/x/cache/f",
                            "/x/secret.key", "/secrets/k", "/backup-2024-01.tar", "/backup-1999-01.tar", "/", "/a}x",
                            "/bcdx", "/}x"};
    for (const QString& glob : globs) {
        RcloneFilter filter;
        filter.addRule("- " + glob);
        const FilterRule& rule = filter.rules.at(0);
        for (const QString& path : paths)
            EXPECT_EQ(rule.matches(path), rule.regex.match(path).hasMatch()) << s(glob) << " " << s(path);
    }
}

TEST(RcloneFilterRules, RelativePaths)
{
    // Results are relative to the root and start with /, and the root itself gives /. Backslashes
    // become /, repeated slashes collapse, and . and .. are resolved.
    EXPECT_EQ(s(RcloneFilter::relativePath("C:/data/sub/x.tmp", "C:/data")), "/sub/x.tmp");
    EXPECT_EQ(s(RcloneFilter::relativePath("C:/data", "C:/data")), "/");
    EXPECT_EQ(s(RcloneFilter::relativePath("a\\b//c/./d.txt", "")), "/a/b/c/d.txt");
    EXPECT_EQ(s(RcloneFilter::relativePath("/x/../y.txt", "")), "/y.txt");
}

// The same rules given to rclone itself must leave the same files.
TEST(RcloneFilterRules, AgreesWithRclone)
{
    const QStringList files{"a.txt", "a.tmp", "b.jpg", "keep/x.jpg", "keep/y.txt", "node_modules/m.js",
                            "src/node_modules/n.js", "src/main.cpp", "docs/readme.md", "docs/sub/deep.TXT",
                            "file1.png", "file12.png", "my-dir/z.log", "photos/2024/p.jpeg",
                            "old.bak1", "old.bak", "lib.a", "obj/m.o", "Keep/k.txt"};
    const QList<QStringList> ruleSets{
        {"- *.tmp"},
        {"+ *.jpg"},
        {"- *.jpg", "+ /keep/*.jpg"},
        {"- /node_modules/"},
        {"- node_modules/"},
        {"+ docs/**", "- *"},
        {"- file?.{jpg,png}", "- **/*.log"},
        {"- *.{jpg,jpeg}", "+ *.txt", "- *"},
        {"- [a-b].*"},
        {"- /src/**", "+ **.md"},
        {"- *.{png,txt}", "- [Kk]eep/*"},
        {"- {{.*\\.bak[0-9]+}}", "- *.[oa]"},
        {"- /photos/**", "- **/sub/*.TXT", "+ *.{md,js}", "- **"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString& file : files) {
        const QString path = dir.filePath(file);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    for (const QStringList& rules : ruleSets) {
        // Passing /dev/null as the config keeps any rclone configuration of the user out of the
        // run.
        QStringList args{"lsf", "-R", "--files-only", "--config", "/dev/null"};
        for (const QString& rule : rules)
            args << "--filter" << rule;
        // Unmatched files count as excluded once an include rule exists, as
        // with rclone's --include; plain --filter lines need the catch-all.
        if (std::any_of(rules.begin(), rules.end(), [](const QString& r) { return !r.startsWith('-'); }))
            args << "--filter" << "- **";
        args << dir.path();
        QProcess rclone;
        rclone.start("rclone", args);
        ASSERT_TRUE(rclone.waitForFinished(20000));
        ASSERT_EQ(rclone.exitCode(), 0) << rclone.readAllStandardError().toStdString();
        QSet<QString> expected;
        for (const QString& line : QString::fromUtf8(rclone.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            expected.insert(line);

        RcloneFilter filter;
        filter.addRules(rules);
        QSet<QString> kept;
        for (const QString& file : files) {
            // Each file is passed as a full path with the temporary directory as root, so the
            // rules see paths such as /keep/x.jpg.
            if (!filter.shouldExclude(dir.path() + "/" + file, dir.path(), false))
                kept.insert(file);
        }
        QStringList keptList(kept.begin(), kept.end());
        QStringList expectedList(expected.begin(), expected.end());
        keptList.sort();
        expectedList.sort();
        // Sorting both lists makes the comparison independent of set order and of rclone's listing
        // order.
        EXPECT_EQ(s(keptList.join(" ")), s(expectedList.join(" "))) << s(rules.join(" | "));
    }
}

class FilterSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { provider::resetAll(); }
    void TearDown() override { provider::resetAll(); }
};

TEST_F(FilterSettingsTest, AddSaveLoadClear)
{
    auto& notifier = filter_settings_provider::filterSettingsProvider();
    EXPECT_TRUE(notifier.state().isEmpty());
    // The braced values give type, rule, isChecked and size, the same keys the stored JSON below
    // uses.
    notifier.addFilter({ExcludeRuleType::customRule, "*.bak", true, 0});
    notifier.addFilter({ExcludeRuleType::maxSize, "maxSize", true, 10});
    notifier.addFilter({ExcludeRuleType::maxSize, "maxSize", false, 99});  // same type and text: ignored
    ASSERT_EQ(notifier.state().size(), 2);
    EXPECT_EQ(notifier.state()[1].size, 10);
    notifier.saveFilters();

    const auto stored = SharedPreferences::instance().getStringList("excludedFilters");
    ASSERT_TRUE(stored.has_value());
    // Each filter is stored as one compact JSON object with its keys in sorted order.
    EXPECT_EQ(s(stored->at(0)), R"({"isChecked":true,"rule":"*.bak","size":0,"type":"customRule"})");

    // Emptying the state first shows that loadFilters reads both filters back from storage.
    notifier.setState({});
    EXPECT_EQ(notifier.loadFilters().size(), 2);

    notifier.clearFilters();
    notifier.addFilter({ExcludeRuleType::maxSize, "maxSize", true, 99});
    notifier.saveFilters();
    EXPECT_EQ(notifier.loadFilters().at(0).size, 99);
    notifier.clearFilters();
    // Clearing also removes the stored key, not just the list.
    EXPECT_FALSE(SharedPreferences::instance().containsKey("excludedFilters"));
}

TEST_F(FilterSettingsTest, UnreadableStoredListKeepsState)
{
    auto& notifier = filter_settings_provider::filterSettingsProvider();
    notifier.addFilter({ExcludeRuleType::existRule, "*.gdoc", false, 0});
    // Each bad entry (not JSON, an unknown type, a non-boolean isChecked, a missing size) makes
    // the whole load fail, so the good entry beside it is not taken and the earlier *.gdoc state
    // stays.
    for (const QString& bad : {QString("not json"), QString(R"({"type":"other","rule":"x","isChecked":true,"size":0})"),
                               QString(R"({"type":"customRule","rule":"x","isChecked":1,"size":0})"),
                               QString(R"({"type":"customRule","rule":"x","isChecked":true})")}) {
        SharedPreferences::instance().setStringList(
            "excludedFilters", {R"({"type":"customRule","rule":"ok","isChecked":true,"size":0})", bad});
        const auto state = notifier.loadFilters();
        ASSERT_EQ(state.size(), 1) << s(bad);
        EXPECT_EQ(s(state[0].rule), "*.gdoc");
    }
}

TEST_F(FilterSettingsTest, CatalogueAndCheckedFilters)
{
    const auto& catalogue = filter_tree_node::defaultFilters();
    ASSERT_EQ(catalogue.size(), 6);
    // Expected child counts of the six top-level categories, in catalogue order.
    const QList<int> counts{33, 52, 72, 20, 8, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(catalogue[i].children.size(), counts[i]) << s(catalogue[i].name);
    EXPECT_EQ(s(filter_tree_node::checkedLeafNames(catalogue).join(",")),
              "*.gdoc,*.gdraw,*.gjam,*.gform,*.gscript,*.gsheet,*.gslides,*.gtable,*.boxnote,*.webdoc");

    // Each category name comes before its patterns, and patterns come out as existRule entries
    // with isChecked false.
    const auto rules = FilterSettingsNotifier::extractCheckedFilters(catalogue);
    ASSERT_EQ(rules.size(), 12);  // two categories and their ten patterns, depth first
    EXPECT_EQ(s(rules[0].rule), "Google Docs");
    EXPECT_EQ(s(rules[1].rule), "*.gdoc");
    EXPECT_EQ(rules[1].type, ExcludeRuleType::existRule);
    EXPECT_FALSE(rules[1].isChecked);

    // deepCopy gives the copy its own children, and a further copy does not carry isIndeterminate
    // over.
    FilterTreeNode copy = catalogue[4].deepCopy();
    copy.isIndeterminate = true;
    copy.children[0].isChecked = false;
    EXPECT_TRUE(catalogue[4].children[0].isChecked) << "the catalogue is not changed through a copy";
    EXPECT_FALSE(copy.deepCopy().isIndeterminate);
}

}  // namespace
