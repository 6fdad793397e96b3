/*
 * Tests the API call log. Entries added through addAPICallLog come newest first and are only kept
 * when a main page reference is published. A failure flagged for it may open a single network
 * error dialog, which the setting silences. The tests also check the status and message texts, and
 * how API::addCallLog turns a reply's outcome, status code, body and error into an entry. Each
 * test publishes a plain QObject as the main page; TearDown closes the dialogs and resets the
 * providers.
 */
#include <QApplication>
#include <QObject>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "controller/api.h"
#include "controller/provider/api_call_log_provider.h"
#include "util/dlg_util.h"
#include "util/main_page_ref.h"
#include "util/provider.h"
#include "controller/settings_controller.h"

namespace {

// Only visible top-level widgets named "networkErrorDialog" are counted, so a closed dialog that
// is not yet deleted does not count.
int openNetworkErrorDialogs()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("networkErrorDialog") && widget->isVisible())
            ++count;
    return count;
}

class ApiCallLogTest : public ::testing::Test {
protected:
    void SetUp() override { main_page::publishGlobalRef(&_mainPage); }
    void TearDown() override
    {
        // Every dialog is closed, then the test waits up to 2 s for the open flag to clear; the
        // result of the wait is ignored.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("networkErrorDialog"))
                widget->close();
        (void)QTest::qWaitFor([] { return !dlg_util::isNetworkErrorDialogOpen; }, 2000);
        // The reference is withdrawn before the providers are reset.
        main_page::publishGlobalRef(nullptr);
        provider::resetAll();
    }

    QObject _mainPage;
};

TEST_F(ApiCallLogTest, NewestFirstAndEarlierListsStayAsTheyWere)
{
    auto& log = api_call_log_provider::apiCallLogProvider();
    api_call_log_provider::addAPICallLog(&_mainPage, "INFO", "Copy", OperationStatus::success, "{}");
    // This copy, taken before the second add, still has one entry afterwards, so adding builds a
    // new list and leaves earlier copies alone.
    const QList<APICallLog> before = log.state();
    api_call_log_provider::addAPICallLog(&_mainPage, "ERROR", "Move", OperationStatus::failed,
                                         "Status Code: 500");
    ASSERT_EQ(log.state().size(), 2);
    EXPECT_EQ(log.state()[0].jobType(), "Move");
    EXPECT_EQ(log.state()[0].details(), "Status Code: 500");
    EXPECT_EQ(log.state()[1].jobType(), "Copy");
    EXPECT_EQ(before.size(), 1);

    // After clear the next add starts a new list of one entry.
    log.clear();
    api_call_log_provider::addAPICallLog(&_mainPage, "INFO", "Sync", OperationStatus::success, "");
    ASSERT_EQ(log.state().size(), 1);
    EXPECT_EQ(log.state()[0].jobType(), "Sync");
    EXPECT_EQ(log.state()[0].eventType(), "INFO");
}

TEST_F(ApiCallLogTest, WithoutReferenceNothingHappens)
{
    // A null context logs nothing and opens no dialog, even though the last argument asks for one.
    api_call_log_provider::addAPICallLog(nullptr, "ERROR", "Copy", OperationStatus::failed,
                                         "Status Code: 500", true);
    EXPECT_TRUE(api_call_log_provider::apiCallLogProvider().state().isEmpty());
    EXPECT_EQ(openNetworkErrorDialogs(), 0);
}

TEST_F(ApiCallLogTest, TwoFailuresTwoEntriesOneDialog)
{
    api_call_log_provider::addAPICallLog(&_mainPage, "ERROR", "Copy", OperationStatus::failed,
                                         "Status Code: 500", true);
    api_call_log_provider::addAPICallLog(&_mainPage, "ERROR", "Copy", OperationStatus::exception,
                                         "Connection refused", true);
    EXPECT_EQ(api_call_log_provider::apiCallLogProvider().state().size(), 2);
    // This waits until exactly one dialog is shown. The second failure arrives while it is open
    // and opens no other; the 50 ms wait then confirms that no late second dialog appears.
    EXPECT_TRUE(QTest::qWaitFor([] { return openNetworkErrorDialogs() == 1; }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(openNetworkErrorDialogs(), 1);
}

TEST_F(ApiCallLogTest, SuccessNeverOpensTheDialogAndTheSettingSilencesIt)
{
    api_call_log_provider::addAPICallLog(&_mainPage, "INFO", "Copy", OperationStatus::success,
                                         "{}", true);
    // A success opens no dialog even when the last argument asks for one.
    EXPECT_FALSE(dlg_util::isNetworkErrorDialogOpen);

    // With the setting off, the failure is still logged (two entries) but no dialog opens. The
    // setting is turned back on before the test ends.
    SettingsController::instance()->updateShowNetworkErrorDialog(false);
    api_call_log_provider::addAPICallLog(&_mainPage, "ERROR", "Copy", OperationStatus::failed,
                                         "Status Code: 500", true);
    EXPECT_EQ(api_call_log_provider::apiCallLogProvider().state().size(), 2);
    EXPECT_FALSE(dlg_util::isNetworkErrorDialogOpen);
    SettingsController::instance()->updateShowNetworkErrorDialog(true);
}

TEST_F(ApiCallLogTest, MessageAndStatusTexts)
{
    // The text is "OperationStatus." followed by the status name.
    EXPECT_EQ(operationStatusText(OperationStatus::failed), "OperationStatus.failed");
    // The message joins the event type, job type and status text, then the details after a blank
    // line.
    EXPECT_EQ(api_call_log_provider::apiCallErrorMessage("ERROR", "Copy", OperationStatus::failed,
                                                         "Status Code: 500"),
              "API Call: ERROR for Copy with status OperationStatus.failed.\n\n"
              "Details: Status Code: 500");
}

TEST_F(ApiCallLogTest, EntriesFromReplies)
{
    RcReply ok;
    ok.outcome = OperationStatus::success;
    ok.statusCode = 200;
    ok.body = R"({"jobid":3})";
    RcReply failed;
    failed.outcome = OperationStatus::failed;
    failed.statusCode = 404;
    RcReply broken;
    // This reply has no outcome set, only an error text.
    broken.error = QStringLiteral("Connection refused");

    API::addCallLog(ok, "Copy", false, std::nullopt, &_mainPage);
    API::addCallLog(failed, "Mount", false, std::nullopt, &_mainPage);
    API::addCallLog(broken, "Unmount", false, std::nullopt, &_mainPage);
    const auto& entries = api_call_log_provider::apiCallLogProvider().state();
    // Newest first: the broken reply is at index 0 and the successful one at index 2.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[2].eventType(), "INFO");
    // A success keeps the reply body as its details.
    EXPECT_EQ(entries[2].details(), R"({"jobid":3})");
    EXPECT_EQ(entries[1].eventType(), "ERROR");
    EXPECT_EQ(entries[1].status(), OperationStatus::failed);
    // A failure with no body gets "Status Code: " plus its code as details.
    EXPECT_EQ(entries[1].details(), "Status Code: 404");
    // A reply with only an error becomes an exception entry whose details are the error text.
    EXPECT_EQ(entries[0].status(), OperationStatus::exception);
    EXPECT_EQ(entries[0].details(), "Connection refused");
}

}  // namespace
