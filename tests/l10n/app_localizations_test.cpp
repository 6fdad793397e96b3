/*
 * Tests the generated translation tables: plural texts in each language, how arguments are written
 * into texts, that every table has every key, and how a locale picks its table.
 * lookupAppLocalizations turns a QLocale into a table. setCurrentLocale switches the table that
 * AppLocalizations::of() returns and emits the notifier's changed signal, and Qt's own widgets
 * follow through a LanguageChange event. The fixture restores the default locale and provider
 * state after each test, because several tests switch the current language.
 */
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <type_traits>

#include "l10n/app_localizations.h"
#include "l10n/locale_notifier.h"
#include "model/global.h"
#include "util/provider.h"

// Lets googletest print QString values in failure messages as quoted text.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

class AppLocalizationsTest : public ::testing::Test {
protected:
    void SetUp() override { _savedDefault = QLocale(); }
    // Clears provider state and restores the QLocale default saved in SetUp, so a locale change
    // made in one test does not reach the next.
    void TearDown() override
    {
        provider::resetAll();
        QLocale::setDefault(_savedDefault);
    }

private:
    QLocale _savedDefault;
};

// Builds the locale from a name such as "zh_TW". The caller owns the returned table.
std::unique_ptr<AppLocalizations> table(const char* name)
{
    return app_localizations::lookupAppLocalizations(QLocale(QString::fromLatin1(name)));
}

// One row: a locale name, a count, and the texts nFiles and nFolders must give for it.
struct PluralCase {
    const char* locale;
    qint64 count;
    const char* files;
    const char* folders;
};

}  // namespace

TEST_F(AppLocalizationsTest, PluralFormsInEveryLanguage)
{
    // A count of zero has its own wording in each language here, while 21 takes the same form as
    // 2. In English, -1 takes the plural form with the number written as is.
    const PluralCase cases[] = {
        {"en", 0, "No files", "No folders"},
        {"en", 1, "1 file", "1 folder"},
        {"en", 2, "2 files", "2 folders"},
        {"en", 21, "21 files", "21 folders"},
        {"en", -1, "-1 files", "-1 folders"},
        {"de", 0, "Keine Dateien", "Keine Ordner"},
        {"de", 1, "1 Datei", "1 Ordner"},
        {"de", 21, "21 Dateien", "21 Ordner"},
        {"es", 0, "No hay archivos", "No hay carpetas"},
        {"es", 1, "1 archivo", "1 carpeta"},
        {"es", 21, "21 archivos", "21 carpetas"},
        {"fr", 0, "Aucun fichier", "Aucun dossier"},
        {"fr", 1, "1 fichier", "1 dossier"},
        {"fr", 2, "2 fichiers", "2 dossiers"},
        {"fr", 21, "21 fichiers", "21 dossiers"},
        // The language's own rule would pick another category for a million;
        // only zero, one and other exist, so it reads the other form.
        {"fr", 1000000, "1000000 fichiers", "1000000 dossiers"},
        {"ja", 0, "ファイルなし", "フォルダーなし"},
        {"ja", 1, "1ファイル", "1フォルダー"},
        {"ja", 21, "21ファイル", "21フォルダー"},
        {"ko", 0, "파일 없음", "폴더 없음"},
        {"ko", 1, "1 파일", "1 폴더"},
        {"ko", 21, "21 파일", "21 폴더"},
        {"zh", 0, "没有文件", "没有文件夹"},
        {"zh", 1, "1个文件", "1个文件夹"},
        {"zh", 21, "21个文件", "21个文件夹"},
        {"zh_TW", 0, "沒有文件", "沒有文件夾"},
        {"zh_TW", 1, "1個文件", "1個文件夾"},
        {"zh_TW", 21, "21個文件", "21個文件夾"},
    };
    for (const PluralCase& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.count));
        const auto t = table(c.locale);
        // The expected texts are UTF-8 literals and are converted before comparing, since several
        // languages use non-Latin scripts.
        EXPECT_EQ(t->nFiles(c.count), QString::fromUtf8(c.files));
        EXPECT_EQ(t->nFolders(c.count), QString::fromUtf8(c.folders));
    }
}

TEST_F(AppLocalizationsTest, EnglishArgumentTexts)
{
    const auto en = table("en");
    // completedSyncFromTo takes the destination first, but its text names the source first.
    // jobExportSuccessMsg takes file name, path and remote, yet lists the remote before the path.
    EXPECT_EQ(en->copyingItems(3, 10), "Copying 3/10 items.");
    EXPECT_EQ(en->completedSyncFromTo(QStringLiteral("dst:b"), QStringLiteral("src:a")),
              "Completed sync from src:a to dst:b");
    // The text shows the fixed word ERROR and never the second argument, "INFO".
    EXPECT_EQ(en->apiCallError(QStringLiteral("Status Code: 500"), QStringLiteral("INFO"),
                               QStringLiteral("Copy"), QStringLiteral("OperationStatus.failed")),
              "API Call: ERROR for Copy with status OperationStatus.failed.\n\nDetails: Status Code: 500");
    EXPECT_EQ(en->jobExportSuccessMsg(QStringLiteral("jobs.json"), QStringLiteral("/backup"),
                                      QStringLiteral("data")),
              "Current job configs saved successfully.\n\nFile Name: jobs.json\nRemote: data\nPath: /backup");
    // A negative count is passed through unchanged.
    EXPECT_EQ(en->itemsSelected(-5), "-5 item(s) selected.");
    // The trailing underscore is needed because delete is a C++ keyword.
    EXPECT_EQ(en->delete_(), "Delete");
    // The expected text holds a typographic apostrophe, so it is built from UTF-8.
    EXPECT_EQ(en->changeConfirmedFields(), QString::fromUtf8("Only change the fields you’re sure about; leave the rest as they are."));
}

TEST_F(AppLocalizationsTest, ArgumentsAreWrittenPlainlyInEveryLanguage)
{
    // Outside names may contain anything that looks like markup or a
    // placeholder; it must come through unchanged and unexpanded.
    const QString tricky = QStringLiteral("<b>{2} %1 &amp;</b>");
    // Each count of 1234 must appear without any locale's grouping separator: comma, dot, space,
    // no-break space or narrow no-break space.
    for (const QLocale& locale : app_localizations::supportedLocales()) {
        const auto t = app_localizations::lookupAppLocalizations(locale);
        SCOPED_TRACE(t->localeName.toStdString());
        for (const QString& text : {t->copyingItems(1234, 1234), t->deleteItems(1234), t->jobError(1234)}) {
            EXPECT_TRUE(text.contains(QLatin1String("1234"))) << text.toStdString();
            for (const char* grouped : {"1,234", "1.234", "1 234", "1\u00a0234", "1\u202f234"})
                EXPECT_FALSE(text.contains(QString::fromUtf8(grouped))) << text.toStdString();
        }
        // The tricky text must appear once and exactly as given. Its markup, its entity, {2} and
        // %1 are never treated as placeholders.
        const QString moved = t->confirmDragAndDropMoveText(2, tricky);
        EXPECT_TRUE(moved.contains(tricky)) << moved.toStdString();
        EXPECT_EQ(moved.count(tricky), 1);
        const QString sync = t->completedSyncFromTo(QStringLiteral("DEST{1}"), QStringLiteral("SRC{2}"));
        EXPECT_TRUE(sync.contains(QLatin1String("DEST{1}")) && sync.contains(QLatin1String("SRC{2}")))
            << sync.toStdString();

        // In every language the text carries the fixed word ERROR, the status and the details, but
        // never the info argument.
        const QString api = t->apiCallError(QStringLiteral("DETAILS"), QStringLiteral("INFO"), QStringLiteral("Copy"),
                                            QStringLiteral("OperationStatus.exception"));
        EXPECT_TRUE(api.contains(QLatin1String("ERROR"))) << api.toStdString();
        EXPECT_FALSE(api.contains(QLatin1String("INFO"))) << api.toStdString();
        EXPECT_TRUE(api.contains(QLatin1String("OperationStatus.exception")));
        EXPECT_TRUE(api.contains(QLatin1String("DETAILS")));
    }
}

TEST_F(AppLocalizationsTest, EveryTableHasEveryKeyWithTheEnglishArguments)
{
    // These sentinel arguments are unlikely to occur in any real text: six-digit numbers that
    // differ from each other, and texts wrapped in angle brackets.
    const QList<qint64> ints{918273, 827364, 736455, 645546};
    const QStringList texts{QStringLiteral("\u27e8t1\u27e9"), QStringLiteral("\u27e8t2\u27e9"),
                            QStringLiteral("\u27e8t3\u27e9"), QStringLiteral("\u27e8t4\u27e9")};
    const auto en = table("en");
    const auto english = app_localizations::renderAllKeys(*en, ints, texts);
    // The catalogue must have exactly 480 keys, so adding or removing a key means updating this
    // count.
    ASSERT_EQ(app_localizations::keyNames().size(), 480);

    // Returns the 1-based positions of the arguments whose sentinels appear in the text. The part
    // of the key before any '#' names the method whose argument types are read. Example:
    // copyingItems has two int arguments, its English text holds 918273 and 827364, and the result
    // is {1, 2}.
    auto shown = [&](const QString& key, const QString& text) {
        QList<int> out;
        const QStringList types = app_localizations::argumentTypes(key.section(QLatin1Char('#'), 0, 0));
        for (int i = 0; i < types.size(); ++i) {
            const QString sentinel = types[i] == QLatin1String("int") ? QString::number(ints[i]) : texts[i];
            if (text.contains(sentinel))
                out.append(i + 1);
        }
        return out;
    };

    for (const QLocale& locale : app_localizations::supportedLocales()) {
        const auto t = app_localizations::lookupAppLocalizations(locale);
        SCOPED_TRACE(t->localeName.toStdString());
        const auto rendered = app_localizations::renderAllKeys(*t, ints, texts);
        // Entries are compared by index, so each table must render the same keys in the same order
        // as English, not merely the same set.
        ASSERT_EQ(rendered.size(), english.size());
        int sameAsEnglish = 0;
        for (int i = 0; i < rendered.size(); ++i) {
            const auto& [key, text] = rendered[i];
            ASSERT_EQ(key, english[i].first);
            EXPECT_FALSE(text.trimmed().isEmpty()) << key.toStdString();
            // A leftover {n} means a placeholder was not replaced.
            EXPECT_FALSE(QRegularExpression(QStringLiteral("\\{\\d+\\}")).match(text).hasMatch())
                << key.toStdString() << ": " << text.toStdString();
            QList<int> expected = shown(key, english[i].second);
            // The Japanese confirmDeleteThisJob may leave out its first argument. This is the one
            // omission the generator test accepts.
            if (t->localeName == QLatin1String("ja") && key == QLatin1String("confirmDeleteThisJob"))
                expected.removeAll(1);
            EXPECT_EQ(shown(key, text), expected) << key.toStdString() << ": " << text.toStdString();
            if (text == english[i].second)
                ++sameAsEnglish;
        }
        // Names like "OK", "Status" or "Version" may legitimately stay; a
        // table that is mostly English has not been translated.
        if (t->localeName != QLatin1String("en")) {
            // Fewer than a tenth of entries may equal English, rounded down. With 480 entries, at
            // most 47 may match.
            EXPECT_LT(sameAsEnglish, rendered.size() / 10);
        }
    }
}

TEST_F(AppLocalizationsTest, TraditionalChineseBuildsOnSimplified)
{
    // These check the class tree at compile time. The dynamic_cast below checks the object the
    // lookup actually returns for zh_TW.
    static_assert(std::is_base_of_v<AppLocalizationsZh, AppLocalizationsZhTw>);
    static_assert(std::is_base_of_v<AppLocalizations, AppLocalizationsDe>);
    const auto tw = table("zh_TW");
    EXPECT_NE(dynamic_cast<const AppLocalizationsZh*>(tw.get()), nullptr);
    EXPECT_EQ(tw->localeName, "zh_TW");
    // A text the traditional table gives differs from the simplified one.
    EXPECT_NE(tw->nFiles(0), table("zh")->nFiles(0));
}

TEST_F(AppLocalizationsTest, TableChoiceByLanguageAndCountry)
{
    struct Case {
        QLocale locale;
        const char* localeName;
    };
    // Only Taiwan leads to zh_TW, whether given by country or by script and country. Chinese for
    // Hong Kong, even in traditional script, gets the simplified table.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "en"},
        {QLocale(QLocale::Korean, QLocale::SouthKorea), "ko"},
        {QLocale(QLocale::French, QLocale::France), "fr"},
        {QLocale(QLocale::German, QLocale::Germany), "de"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "ja"},
        {QLocale(QLocale::Spanish, QLocale::Spain), "es"},
        {QLocale(QLocale::Chinese, QLocale::China), "zh"},
        {QLocale(QLocale::Chinese), "zh"},
        {QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::HongKong), "zh"},
        {QLocale(QLocale::Chinese, QLocale::Taiwan), "zh_TW"},
        {QLocale(QStringLiteral("zh_Hant_TW")), "zh_TW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(app_localizations::lookupAppLocalizations(c.locale)->localeName, c.localeName);
        EXPECT_TRUE(app_localizations::isSupported(c.locale));
        // Resolving a locale first and then looking up the result must give the same table as
        // looking up the locale directly.
        const auto resolved = app_localizations::resolveLocale(c.locale);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(app_localizations::lookupAppLocalizations(*resolved)->localeName, c.localeName);
    }
    QStringList order;
    for (const QLocale& locale : app_localizations::supportedLocales())
        order.append(app_localizations::lookupAppLocalizations(locale)->localeName);
    // supportedLocales lists the eight tables in the order of their names.
    EXPECT_EQ(order.join(QLatin1Char(' ')), "de en es fr ja ko zh zh_TW");

    const QLocale italian(QLocale::Italian, QLocale::Italy);
    EXPECT_FALSE(app_localizations::isSupported(italian));
    EXPECT_FALSE(app_localizations::resolveLocale(italian).has_value());
    // An unsupported locale makes the lookup throw std::invalid_argument, with a message that
    // quotes the locale's name. Reaching FAIL means nothing was thrown.
    try {
        app_localizations::lookupAppLocalizations(italian);
        FAIL() << "expected an error";
    } catch (const std::invalid_argument& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QLatin1String("AppLocalizations.delegate failed to load unsupported locale \"it_IT\"")))
            << e.what();
    }
}

TEST_F(AppLocalizationsTest, SwitchingLanguageChangesTextsAndQtDialogs)
{
    EXPECT_EQ(AppLocalizations::of().localeName, "en");
    // The English text is captured as Qt gives it and compared whole at the end. The German check
    // below strips '&', because a mnemonic marker may appear in the translated text.
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    QPushButton* cancel = box.button(QDialogButtonBox::Cancel);
    const QString englishCancel = cancel->text();

    // Each setCurrentLocale call in this test emits changed once, so three switches give three
    // signals.
    QSignalSpy changed(&app_localizations::localeNotifier(), &NotifierBase::changed);
    const AppLocalizations& before = AppLocalizations::of();
    app_localizations::setCurrentLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(AppLocalizations::of().localeName, "de");
    EXPECT_EQ(AppLocalizations::of().cancel(), QString::fromUtf8("Abbrechen"));
    EXPECT_EQ(app_localizations::currentLocale(), QLocale(QLocale::German, QLocale::Germany));
    // A screen still holding the old table keeps reading it until rebuilt.
    EXPECT_EQ(before.cancel(), "Cancel");
    // Qt's own buttons follow through its LanguageChange event.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancel->text().remove(QLatin1Char('&')) == "Abbrechen"; }, 5000))
        << cancel->text().toStdString();

    // The switch to Chinese only checks that the German text is gone, not the exact Chinese
    // wording. Each wait allows up to 5 seconds for the event to reach the button.
    app_localizations::setCurrentLocale(QLocale(QLocale::Chinese, QLocale::Taiwan));
    EXPECT_EQ(AppLocalizations::of().localeName, "zh_TW");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cancel->text().contains(QLatin1String("Abbrechen")); }, 5000));

    app_localizations::setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(AppLocalizations::of().localeName, "en");
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancel->text() == englishCancel; }, 5000))
        << cancel->text().toStdString();
    EXPECT_EQ(changed.size(), 3);
}

TEST_F(AppLocalizationsTest, UnsupportedLanguageFallsBackToEnglishWithAWarning)
{
    Global::logger().clear();
    // German is set first, so a fallback that kept the previous table would show as "de". The
    // result is English instead, and the last log entry is a warning that names it_IT.
    app_localizations::setCurrentLocale(QLocale(QLocale::German));
    app_localizations::setCurrentLocale(QLocale(QLocale::Italian, QLocale::Italy));
    EXPECT_EQ(AppLocalizations::of().localeName, "en");
    const auto history = Global::logger().history();
    ASSERT_FALSE(history.isEmpty());
    EXPECT_EQ(history.last().level, dprint::LogLevel::warning);
    EXPECT_TRUE(history.last().message.contains(QLatin1String("it_IT")));
}
