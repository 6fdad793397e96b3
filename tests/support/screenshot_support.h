#pragma once

#include <QImage>
#include <QString>

class QWidget;

// Shared by the tests that render real windows under an X server.
namespace screenshot_support {

// How many different colours a sample of the image holds (a blank
// rendering has one or two).
int distinctColours(const QImage& image);

// Where screenshots are written, created on first use.
QString shotDir();

// The window as the screen shows it, also saved as shotDir()/<name>.png.
QImage shootWindow(QWidget* window, const QString& name);

// Runs this test binary again with only `testName`, under xvfb-run on the
// xcb platform, and checks that it passed. False when xvfb-run is missing.
bool rerunUnderXvfb(const QString& testName);

}  // namespace screenshot_support
