// controller/, db/ and model/ never reach into the screens: they include
// nothing from view/ and no widget header, and raise dialogs through dlg_util.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSet>

// Builds the set of every file name in the installed QtWidgets header folder, so an include of any
// widget class is caught by its last path part whether it is written bare or with a folder prefix.
TEST(Layering, CoreLayersIncludeNoWidgets)
{
    QSet<QString> widgetHeaders;
    const QString widgetsDir = QLibraryInfo::path(QLibraryInfo::HeadersPath) + "/QtWidgets";
    for (const QString& name : QDir(widgetsDir).entryList(QDir::Files))
        widgetHeaders.insert(name);
    // An empty set would let every check pass, so a header folder that cannot be listed fails the
    // test instead.
    ASSERT_FALSE(widgetHeaders.isEmpty()) << "QtWidgets headers not found in " << widgetsDir.toStdString();
    // The module's umbrella name is added by hand so that an include of the whole QtWidgets module
    // is caught as well.
    widgetHeaders.insert("QtWidgets");

    // Captures the target of an include in either bracket style, and allows spaces before and
    // after the '#'.
    const QRegularExpression include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    QStringList offences;
    for (const char* layer : {"controller", "db", "model"}) {
        QDirIterator it(QStringLiteral(TALVORA_SOURCE_DIR "/src/") + layer, {"*.h", "*.cpp"}, QDir::Files,
                        QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            int lineNo = 0;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine());
                ++lineNo;
                const auto m = include.match(line);
                if (!m.hasMatch())
                    continue;
                const QString target = m.captured(1);
                // section('/', -1) keeps the last part, so "QtWidgets/QLabel" and "QLabel" both
                // reduce to "QLabel".
                const QString base = target.section('/', -1);
                const bool widget = widgetHeaders.contains(base) || target.startsWith("QtWidgets/");
                if (target.startsWith("view/") || widget)
                    offences << QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(target);
            }
        }
        // A layer with no sources would make the check pass with nothing scanned.
        EXPECT_GT(files, 0) << "no sources found in " << layer;
    }
    // Offences from all three layers are reported together, one per line, each as path:line:
    // target.
    EXPECT_TRUE(offences.isEmpty()) << offences.join('\n').toStdString();
}
