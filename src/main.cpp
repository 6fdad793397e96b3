#include <QApplication>
#include <QTimer>

#include "startup.h"
#include "model/global.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("talvora"));
    app.setApplicationDisplayName(QStringLiteral("Talvora"));
    app.setApplicationVersion(Global::appVersion());
    // Closing the last window hides it to the tray; quitting is explicit.
    app.setQuitOnLastWindowClosed(false);

    QStringList arguments = app.arguments();
    arguments.removeFirst();
    QTimer::singleShot(0, &app, [arguments] { startup::run(arguments); });
    const int rc = app.exec();
    Global::removeTempFolder();
    return rc;
}
