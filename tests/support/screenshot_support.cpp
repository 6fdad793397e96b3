/*
 * Helpers for tests that render real windows. distinctColours samples an image to tell a blank
 * render from a real one, shootWindow grabs a window and saves it under the build tree, and
 * rerunUnderXvfb starts this binary again under a virtual X server to run a single test.
 */
#include "support/screenshot_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

namespace screenshot_support {

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    // Every third pixel in each direction: a 300×300 image gives 100×100 = 10,000 samples.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

QString shotDir()
{
    // TALVORA_BINARY_DIR is joined to the literal at compile time.
    const QString dir = QStringLiteral(TALVORA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

QImage shootWindow(QWidget* window, const QString& name)
{
    QImage image = window->screen()->grabWindow(window->winId()).toImage();
    image.save(shotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

bool rerunUnderXvfb(const QString& testName)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    // False is returned only here; every other path returns true, with any failure recorded as a
    // gtest expectation.
    if (xvfb.isEmpty())
        return false;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // `-a` lets xvfb-run pick a free display number. The filter limits the child to testName.
    child.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                       QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + testName});
    const bool started = child.waitForStarted(10000);
    EXPECT_TRUE(started);
    if (!started)
        return true;
    const bool finished = child.waitForFinished(120000);
    EXPECT_TRUE(finished);
    if (!finished)
        return true;
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The child's output must report one passed test, so a filter that matched nothing does not
    // count as passing.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return true;
}

}  // namespace screenshot_support
