/*
 * Runs the catalogue generator script under python3, both on the project's JSON catalogues and on
 * temporary copies that each break one rule. Each case writes en.json and seven other catalogues
 * into a temporary directory, alters one of them, and runs the script with that directory and an
 * output directory. It then checks the exit code, checks that standard error names the file and
 * key at fault, and checks that no generated source was written.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Two levels up from the directory of this source file, as given by __FILE__.
QString repoRoot()
{
    // This file lives in tests/l10n/.
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../.."));
}

// A file that cannot be opened gives an empty object, as does text that is not a JSON object, so
// callers check isEmpty.
QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// ASSERT_TRUE in a void helper returns only from the helper. The calling test goes on after the
// failure is recorded.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

struct GenResult {
    int exitCode = -1;
    QString errors;
};

// A run that does not end within 60 seconds returns the defaults, exit code -1 and no error text.
// A crash also gives -1, so only a normal exit reports the script's own code.
GenResult runGenerator(const QString& catalogueDir, const QString& outDir)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
            {repoRoot() + QStringLiteral("/scripts/gen_l10n.py"), catalogueDir, outDir});
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
}

// English texts stand in for a translation: the generator checks structure,
// not wording.
QJsonObject englishAs(const QJsonObject& en, const QString& locale)
{
    // Keys starting with '@' hold metadata rather than texts and are left out. @@locale is then
    // set to the target locale.
    QJsonObject out;
    for (auto it = en.begin(); it != en.end(); ++it)
        if (!it.key().startsWith(QLatin1Char('@')))
            out.insert(it.key(), it.value());
    out.insert(QStringLiteral("@@locale"), locale);
    return out;
}

struct CatalogueCase {
    const char* name;
    const char* file;  // catalogue that is changed
    std::function<void(QJsonObject&)> change;
    const char* messagePart;  // must appear in the error; null when accepted
};

// Writes all eight catalogues (English texts standing in), applies the
// case's change and runs the generator on them.
void checkCatalogueCase(const QJsonObject& en, const CatalogueCase& c)
{
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("en.json")), QJsonDocument(en).toJson());
    // Only the catalogue named by c.file receives the change. The other six stay plain English
    // copies.
    for (const char* locale : {"de", "es", "fr", "ja", "ko", "zh", "zh_TW"}) {
        QJsonObject table = englishAs(en, QString::fromLatin1(locale));
        if (qstrcmp(locale, c.file) == 0)
            c.change(table);
        writeFile(dir.filePath(QString::fromLatin1(locale) + QStringLiteral(".json")), QJsonDocument(table).toJson());
    }
    const GenResult r = runGenerator(dir.path(), dir.filePath(QStringLiteral("out")));
    // A rejected set must exit with exactly 1, name the changed file and the part in its message,
    // and leave no generated .cpp in the output directory.
    if (!c.messagePart) {
        EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
        return;
    }
    EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(QString::fromLatin1(c.file) + QStringLiteral(".json"))) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(QString::fromLatin1(c.messagePart))) << r.errors.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out/app_localizations_gen.cpp"))));
}

QJsonObject englishCatalogue()
{
    return readJson(repoRoot() + QStringLiteral("/src/l10n/en.json"));
}

}  // namespace

TEST(GenL10n, ProjectCataloguesAreComplete)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // The real catalogues must pass with nothing on standard error, warnings included.
    const GenResult r = runGenerator(repoRoot() + QStringLiteral("/src/l10n"), out.path());
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.toStdString();
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("app_localizations_gen.h"))));
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("app_localizations_gen.cpp"))));
}

TEST(GenL10n, AcceptsWhatTheRulesAllow)
{
    const QJsonObject en = englishCatalogue();
    ASSERT_FALSE(en.isEmpty());
    // Japanese may drop the argument of confirmDeleteThisJob. The traditional Chinese catalogue
    // may lack keys, plurals included, because it builds on the simplified one.
    const CatalogueCase cases[] = {
        {"unchanged", "de", [](QJsonObject&) {}, nullptr},
        {"allowed omission", "ja",
         [](QJsonObject& o) { o[QStringLiteral("confirmDeleteThisJob")] = QStringLiteral("Delete?"); }, nullptr},
        {"traditional Chinese inherits", "zh_TW",
         [](QJsonObject& o) {
             o.remove(QStringLiteral("about"));
             o.remove(QStringLiteral("nFiles"));
         },
         nullptr},
    };
    for (const CatalogueCase& c : cases)
        checkCatalogueCase(en, c);
}

TEST(GenL10n, RejectsBrokenCataloguesWithAClearMessage)
{
    const QJsonObject en = englishCatalogue();
    ASSERT_FALSE(en.isEmpty());
    // Each case breaks one rule: a key removed, a placeholder out of range ({3} where copyingItems
    // has two arguments), an argument left out, the Japanese omission on another key, a plural
    // without its zero form, a key English lacks, and an empty text.
    const CatalogueCase cases[] = {
        {"missing key", "de", [](QJsonObject& o) { o.remove(QStringLiteral("about")); }, "about"},
        {"wrong placeholder", "fr",
         [](QJsonObject& o) { o[QStringLiteral("copyingItems")] = QStringLiteral("{1}/{3}"); }, "copyingItems"},
        {"dropped argument", "es", [](QJsonObject& o) { o[QStringLiteral("copyingItems")] = QStringLiteral("{1}"); },
         "copyingItems"},
        {"omission elsewhere", "ja",
         [](QJsonObject& o) { o[QStringLiteral("sureToDelete")] = QStringLiteral("Delete?"); }, "sureToDelete"},
        {"plural without zero", "ko",
         [](QJsonObject& o) {
             QJsonObject p = o[QStringLiteral("nFiles")].toObject();
             p.remove(QStringLiteral("zero"));
             o[QStringLiteral("nFiles")] = p;
         },
         "nFiles"},
        {"unknown key", "de", [](QJsonObject& o) { o[QStringLiteral("noSuchKey")] = QStringLiteral("x"); },
         "noSuchKey"},
        {"empty text", "zh", [](QJsonObject& o) { o[QStringLiteral("ok")] = QString(); }, "ok"},
    };
    for (const CatalogueCase& c : cases)
        checkCatalogueCase(en, c);
}

TEST(GenL10n, RejectsUnreadableOrAbsentCatalogue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile::copy(repoRoot() + QStringLiteral("/src/l10n/en.json"), dir.filePath(QStringLiteral("en.json")));
    // A truncated JSON text is reported as unreadable. Once the file is removed, the same
    // catalogue is reported as missing.
    writeFile(dir.filePath(QStringLiteral("de.json")), "{ \"about\": ");
    GenResult r = runGenerator(dir.path(), dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(QLatin1String("de.json: cannot read"))) << r.errors.toStdString();

    QFile::remove(dir.filePath(QStringLiteral("de.json")));
    r = runGenerator(dir.path(), dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(QLatin1String("de.json: missing"))) << r.errors.toStdString();
}
