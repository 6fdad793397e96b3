// The main of every test binary: a private home, outbound traffic pinned to
// loopback, a QApplication on the offscreen platform unless told otherwise.
#include <QApplication>

#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "util/provider.h"
#include "model/global.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pinOutboundTrafficToLoopback();
    TempHome home;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("talvora"));
    app.setOrganizationName(QStringLiteral("talvora"));
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    provider::resetAll();
    Global::resetForTests();
    return rc;
}
