#include <QApplication>
#include <QWidget>

#include "model/global.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("talvora"));
    app.setApplicationDisplayName(QStringLiteral("Talvora"));
    app.setApplicationVersion(Global::appVersion());
    QWidget window;
    window.setWindowTitle(QStringLiteral("Talvora"));
    window.resize(1280, 800);
    window.show();
    const int rc = app.exec();
    Global::removeTempFolder();
    return rc;
}
