#pragma once

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QTest>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/provider/api_call_log_provider.h"
#include "support/rclone_daemon.h"
#include "support/run_task.h"
#include "util/dlg_util.h"
#include "util/main_page_ref.h"
#include "util/provider.h"

// rc operations against the real daemon of the test process, with a stand-in
// main page so that call log entries are kept.
class OpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_page::publishGlobalRef(&_mainPage);
        dlg_util::isNetworkErrorDialogOpen = false;
        // A selection tests its daemon with core/version; these tests count
        // the requests a stub receives, so selecting sends nothing here.
        ConnectionController::instance().setVersionCheck(
            [](std::shared_ptr<ConnectionInfo>) -> QCoro::Task<bool> { co_return true; });
        selectDaemon();
    }

    void TearDown() override
    {
        main_page::publishGlobalRef(nullptr);
        API::resetHeaderTimeout();
        provider::resetAll();
    }

    static RcloneDaemon& daemon() { return RcloneDaemon::shared(); }

    static ConnectionInfo daemonConnection(bool internal = false) { return daemon().connection(internal); }

    static void selectDaemon(bool internal = false)
    {
        ConnectionController::instance().setSelectedConnection(daemonConnection(internal));
    }

    static void selectAddress(const QString& address)
    {
        ConnectionController::instance().setSelectedConnection(
            ConnectionInfo({.remoteAddress = address, .os = QStringLiteral("linux")}));
    }

    template <class T>
    static T run(QCoro::Task<T>&& task)
    {
        return test_support::run(std::move(task));
    }

    // A fresh folder of the "data" remote: (name below "data:", absolute path).
    static std::pair<QString, QString> folder()
    {
        QString abs;
        const QString name = daemon().newFolder(&abs);
        return {name, abs};
    }

    static void writeFile(const QString& path, const QByteArray& content = "x")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Waits until rclone reports the job finished; its job/status answer.
    static QJsonObject waitForJob(qint64 id)
    {
        QJsonObject status;
        const bool done = QTest::qWaitFor(
            [&] {
                status = daemon().call(QStringLiteral("job/status"), {{"jobid", id}}).json();
                return status.value("finished").toBool();
            },
            20000);
        EXPECT_TRUE(done) << "job " << id << " did not finish";
        return status;
    }

    static QList<APICallLog> callLog()
    {
        return api_call_log_provider::apiCallLogProvider().state();
    }

    QObject _ref;  // a caller's reference for operations that take one

private:
    QObject _mainPage;
};
