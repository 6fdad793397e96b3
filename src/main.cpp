#include <QApplication>

#include "model/global.h"
#include "talvora.h"
#include "util/window.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("talvora"));
    app.setApplicationDisplayName(QStringLiteral("Talvora"));
    app.setApplicationVersion(Global::appVersion());
    Talvora root;
    window::restoreWindowPositionAndSizeFromPrefs();
    const int rc = app.exec();
    Global::removeTempFolder();
    return rc;
}
