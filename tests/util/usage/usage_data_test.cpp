/*
 * Tests the usage-data path. Extensions are encoded as numbers and records are signed with MD5.
 * UsageDataCollector keeps a bounded queue of JSON records and uploads it gzipped and signed,
 * retrying with waits taken from an injected clock so that no real time passes. The upload at quit
 * stays within its budget, and one signed start-up record is posted. Each fixture test gets fresh
 * providers and a temporary home, and it picks the endpoint through an environment variable before
 * it uses the shared collector.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <zlib.h>

#include "controller/telemetry.h"
#include "model/global.h"
#include "support/http_stub.h"
#include "support/rclone_daemon.h"
#include "support/temp_home.h"
#include "util/extension_codec.h"
#include "util/provider.h"
#include "util/shared_preferences.h"
#include "util/usage_data_collector.h"
#include "util/usage_signing.h"

using namespace std::chrono_literals;

namespace {

QByteArray gunzip(const QByteArray& data)
{
    z_stream stream{};
    // Window bits of 15 + 16 tell zlib to use the largest window and to accept only a gzip header
    // and trailer.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char chunk[4096];
    int rc = Z_OK;
    // Inflate runs in 4 KB chunks while zlib reports progress, and each pass appends only the
    // bytes it produced; Z_STREAM_END is the only good way out of the loop.
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof(chunk);
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, int(sizeof(chunk) - stream.avail_out));
    }
    inflateEnd(&stream);
    EXPECT_EQ(rc, Z_STREAM_END);
    return out;
}

QString md5(const QByteArray& bytes)
{
    // Gives the lowercase hex MD5, the same form that the signing functions return.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The retry loop's time, advanced only by its own waits.
struct FakeTime {
    qint64 now = 0;
    QList<qint64> sleeps;
    UsageDataCollector::Timing timing()
    {
        UsageDataCollector::Timing t;
        // Both lambdas capture this, so the FakeTime object must outlive the timing that was
        // installed from it.
        t.nowMs = [this] { return now; };
        // A wait records its length and moves the clock forward at once, then yields through a
        // zero-length single-shot timer, so the retry loop still returns to the event loop between
        // attempts.
        t.sleep = [this](std::chrono::milliseconds d) -> QCoro::Task<void> {
            sleeps.append(d.count());
            now += d.count();
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(0);
            co_await tick;
        };
        return t;
    }
};

// Runs a task that may finish without suspending to its end.
template <class Task>
void runToEnd(Task task)
{
    bool done = false;
    // The wrapper coroutine owns the task and raises the flag only after the task has finished, so
    // the wait below ends whether the task suspended or completed at once.
    auto wrapper = [](Task inner, bool& flag) -> QCoro::Task<void> {
        co_await inner;
        flag = true;
    };
    auto running = wrapper(std::move(task), done);
    // qWaitFor runs the event loop until the flag is set or 30 s have passed; the test fails if
    // the task does not end in that time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
}

class UsageDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Providers are reset before a new temporary home is made, so stored preferences such as
        // installation_id start out empty.
        provider::resetAll();
        home = std::make_unique<TempHome>();
    }
    void TearDown() override
    {
        provider::resetAll();
        // The endpoint is set back to empty and the signing suffix removed, so no test inherits
        // another test's settings.
        qputenv("TALVORA_USAGE_ENDPOINT", "");
        qunsetenv("TALVORA_USAGE_SIGNING_SUFFIX");
        home.reset();
    }
    UsageDataCollector& collectorFor(const QString& endpoint)
    {
        qputenv("TALVORA_USAGE_ENDPOINT", endpoint.toUtf8());
        UsageDataCollector& c = UsageDataCollector::instance();
        // The collector is a shared instance, so each test installs its own fake timing, and the
        // waits it records land in this fixture's FakeTime.
        c.setTiming(time.timing());
        return c;
    }

    std::unique_ptr<TempHome> home;
    FakeTime time;
};

}  // namespace

TEST(ExtensionCodec, EncodesUpToFourCharactersInBase37)
{
    const struct {
        const char* ext;
        int id;
    } cases[] = {{"pdf", 36128}, {"PDF", 36128}, {"jpeg", 1049226}, {"7z", 332},
                 {"back", 623397}, {"backup", 623397}, {"", 0}, {"zzzz", 1874160}};
    for (const auto& c : cases) {
        EXPECT_EQ(ExtensionCodec::extToId(c.ext), c.id) << c.ext;
        EXPECT_EQ(ExtensionCodec::extToIdString(c.ext), QString::number(c.id)) << c.ext;
    }
    try {
        // Any character outside digits and letters throws std::invalid_argument, which names the
        // bad character.
        ExtensionCodec::extToId("a.b");
        FAIL() << "no error for a dot";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid character in extension: .");
    }
}

TEST(UsageSigning, SignsNonEmptyValuesInKeyOrderWithTheSuffix)
{
    const QString suffix = "0123456789abcdef0123456789abcdef";
    // The values are joined in key order (a then b), empty values are skipped, and the suffix goes
    // last.
    EXPECT_EQ(usage_signing::generateSecurityHash({{"b", "2"}, {"a", "1"}, {"c", ""}}, suffix),
              md5(("12" + suffix).toUtf8()));
    // A start-up record without remotes: "startup", "windows"-or-platform,
    // the id and the version, then the suffix (keys event, os, uniqueId, version).
    const QString hash = usage_signing::generateSecurityHash(
        {{"event", "startup"}, {"uniqueId", "abcd1234"}, {"version", "1.0.0"}, {"os", "linux"}, {"remotes", ""}},
        suffix);
    EXPECT_EQ(hash, md5(("startuplinuxabcd12341.0.0" + suffix).toUtf8()));
    // This hash uses only the bytes given: the expected value is the MD5 of "abc" with no suffix.
    EXPECT_EQ(usage_signing::generateSecurityHashUsingBytes("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(UsageDataTest, NothingIsQueuedOrSentWithoutAnEndpoint)
{
    HttpStub stub;
    UsageDataCollector& c = collectorFor("");
    EXPECT_FALSE(c.isEnabled());
    c.logEvent("run_main_app");
    runToEnd(c.sendData());
    runToEnd(c.sendDataOnClose());
    EXPECT_EQ(c.queuedCount(), 0);
    EXPECT_TRUE(stub.requests().isEmpty());
    // A disabled collector never creates the installation id.
    EXPECT_FALSE(SharedPreferences::instance().containsKey("installation_id"));
    EXPECT_EQ(QCoro::waitFor(telemetry::_telemetry({"drive"})), 0);
}

TEST_F(UsageDataTest, RecordsCarryTheInstallationIdAndTheirParameters)
{
    UsageDataCollector& c = collectorFor("http://127.0.0.1:9");
    c.logEvent("no_params");
    c.logEvent("empty_params", QVariantMap{});
    c.logEvent("with_params", QVariantMap{{"is_internal", true}, {"n", 3}});
    ASSERT_EQ(c.queuedCount(), 3);

    const QString id = SharedPreferences::instance().getString("installation_id").value_or("");
    // The installation id is created when the first event is logged, as eight lowercase hex
    // digits, and getUniqueId returns that same stored id.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(QCoro::waitFor(usage_signing::getUniqueId()), id);

    const QList<QByteArray> records = c.queuedRecords();
    // The raw bytes are compared, so the key order uniqueId, sessionId, timestamp at the start of
    // each record matters.
    EXPECT_TRUE(records[0].startsWith("{\"uniqueId\":\"" + id.toUtf8() + "\",\"sessionId\":\""
                                      + Global::sessionId().toUtf8() + "\",\"timestamp\":\""));
    const QJsonObject first = QJsonDocument::fromJson(records[0]).object();
    EXPECT_FALSE(first.contains("parameters"));
    EXPECT_EQ(first["event"].toString(), "no_params");
    // The timestamp is UTC with milliseconds and a Z suffix.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")
                    .match(first["timestamp"].toString())
                    .hasMatch());
    const QJsonObject second = QJsonDocument::fromJson(records[1]).object();
    ASSERT_TRUE(second["parameters"].isObject());
    // An explicit empty map still gives a "parameters" object; only logging with no map at all
    // leaves the key out.
    EXPECT_TRUE(second["parameters"].toObject().isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(records[2]).object()["parameters"].toObject(),
              (QJsonObject{{"is_internal", true}, {"n", 3}}));
}

TEST_F(UsageDataTest, ExtensionStatsKeepOnlyPlainLowerCaseExtensions)
{
    UsageDataCollector& c = collectorFor("http://127.0.0.1:9");
    // Only "pdf" survives from this set: the uppercase "JPG" and the "(no ext)" entry are dropped,
    // even though the codec itself accepts uppercase.
    c.logFileExtensionStats("sync_ext_stat", {{"pdf", 3}, {"JPG", 2}, {"(no ext)", 5}});
    c.logFileExtensionStats("compare_left_ext_stat", {{"back", 1}, {"backup", 4}});
    ASSERT_EQ(c.queuedCount(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(c.queuedRecords()[0]).object()["parameters"].toObject(),
              (QJsonObject{{"36128", 3}}));
    // "back" and "backup" share one id, and the expected count is 4, not 1 + 4, so counts for a
    // shared id are not added together.
    EXPECT_EQ(QJsonDocument::fromJson(c.queuedRecords()[1]).object()["parameters"].toObject(),
              (QJsonObject{{"623397", 4}}));
}

TEST_F(UsageDataTest, TheQueueIsBounded)
{
    UsageDataCollector& c = collectorFor("http://127.0.0.1:9");
    for (int i = 0; i < UsageDataCollector::kMaxQueuedEvents + 5; ++i)
        c.logEvent(QStringLiteral("e%1").arg(i));
    EXPECT_EQ(c.queuedCount(), UsageDataCollector::kMaxQueuedEvents);
    // Once the queue is full the oldest records are dropped first, so after five extra events the
    // first one left is e5.
    EXPECT_EQ(QJsonDocument::fromJson(c.queuedRecords().first()).object()["event"].toString(), "e5");
}

TEST_F(UsageDataTest, UploadsTheQueueGzippedAndSigned)
{
    HttpStub stub;
    UsageDataCollector& c = collectorFor(stub.url());
    c.logEvent("a");
    c.logEvent("b", QVariantMap{{"x", "y"}});
    const QList<QByteArray> queued = c.queuedRecords();
    QSignalSpy finished(&c, &UsageDataCollector::uploadFinished);
    runToEnd(c.sendData());

    ASSERT_EQ(stub.requests().size(), 1);
    const HttpStub::Request& r = stub.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/analytics");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Content-Encoding"), "gzip");
    // The signature covers the compressed body exactly as it was sent.
    EXPECT_EQ(QString::fromLatin1(r.header("X-Security-Hash")), md5(r.body));
    // The body is a JSON array of the queued records, in queue order, joined by commas with
    // nothing added.
    EXPECT_EQ(gunzip(r.body), "[" + queued[0] + "," + queued[1] + "]");
    EXPECT_EQ(c.queuedCount(), 0);
    // A successful first attempt never calls the wait function.
    EXPECT_TRUE(time.sleeps.isEmpty());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0][0].toBool());
}

TEST_F(UsageDataTest, RetriesWithGrowingWaitsAndKeepsTheQueue)
{
    struct Case {
        const char* name;
        HttpStub::Response answer;
        int expectedPosts;
        QList<qint64> expectedSleeps;
    };
    HttpStub::Response error500;
    error500.status = 500;
    HttpStub::Response dropped;
    dropped.drop = true;
    HttpStub::Response redirect;
    redirect.status = 302;
    const Case cases[] = {
        {"status 500", error500, 3, {2000, 4000, 6000}},
        {"redirect is not followed", redirect, 3, {2000, 4000, 6000}},
        // Qt itself resends a request once when the connection closes before
        // any answer, so the server may see more posts than attempts.
        {"connection dropped", dropped, -3, {}},
    };
    for (const Case& k : cases) {
        // Providers and the fake clock are reset for each case; assigning to time keeps its
        // address, and collectorFor installs its timing again anyway.
        provider::resetAll();
        time = FakeTime{};
        HttpStub stub;
        stub.setDefault(k.answer);
        UsageDataCollector& c = collectorFor(stub.url());
        c.logEvent("kept");
        runToEnd(c.sendData());
        // A negative count means at least that many posts, because the dropped-connection case can
        // see extra posts.
        if (k.expectedPosts > 0)
            EXPECT_EQ(stub.requests().size(), k.expectedPosts) << k.name;
        else
            EXPECT_GE(stub.requests().size(), -k.expectedPosts) << k.name;
        EXPECT_EQ(time.sleeps, k.expectedSleeps) << k.name;
        // After every failed case the record is still queued, and every attempt sent the same
        // bytes.
        EXPECT_EQ(c.queuedCount(), 1) << k.name;
        for (const auto& r : stub.requests())
            EXPECT_EQ(r.body, stub.requests().first().body) << k.name;
    }
}

TEST_F(UsageDataTest, ARefusedConnectionIsTriedThreeTimesWithoutWaiting)
{
    // freeLoopbackPort gives a port with no listener, so every connection is refused; these
    // attempts record no waits and keep the record.
    UsageDataCollector& c = collectorFor(QStringLiteral("http://127.0.0.1:%1").arg(freeLoopbackPort()));
    c.logEvent("kept");
    runToEnd(c.sendData());
    EXPECT_TRUE(time.sleeps.isEmpty());
    EXPECT_EQ(c.queuedCount(), 1);
}

TEST_F(UsageDataTest, RecordsMadeDuringAnUploadStayForTheNext)
{
    HttpStub stub;
    HttpStub::Response slow;
    // The 300 ms header delay holds the first upload open long enough to log a second event while
    // it is running.
    slow.headerDelayMs = 300;
    stub.setDefault(slow);
    UsageDataCollector& c = collectorFor(stub.url());
    c.logEvent("first");
    bool done = false;
    auto upload = [](UsageDataCollector& col, bool& flag) -> QCoro::Task<void> {
        co_await col.sendData();
        flag = true;
    }(c, done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stub.requests().size() == 1; }, 5000));
    c.logEvent("second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    // The finished upload removes only the record it sent; "second" was logged after the request
    // left and stays for the next upload.
    ASSERT_EQ(c.queuedCount(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(c.queuedRecords()[0]).object()["event"].toString(), "second");

    runToEnd(c.sendData());
    ASSERT_EQ(stub.requests().size(), 2);
    const QJsonArray sent = QJsonDocument::fromJson(gunzip(stub.requests()[1].body)).array();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toObject()["event"].toString(), "second");
}

TEST_F(UsageDataTest, TheUploadAtQuitEndsWithinItsBudget)
{
    HttpStub stub;
    HttpStub::Response silent;
    silent.silent = true;
    stub.setDefault(silent);
    UsageDataCollector& c = collectorFor(stub.url());
    // Real timing replaces the fake clock here, because the budget has to cut off an endpoint that
    // really never answers.
    c.setTiming(UsageDataCollector::defaultTiming());
    c.closeBudget = 400ms;
    c.logEvent("kept");
    QElapsedTimer clock;
    clock.start();
    runToEnd(c.sendDataOnClose());
    // Generous: the point is that a silent endpoint cannot hold the quit.
    EXPECT_LT(clock.elapsed(), 3000);
    // Ending within budget also stops the collector's timer and keeps the unsent record.
    EXPECT_FALSE(c.timer.isActive());
    EXPECT_EQ(c.queuedCount(), 1);
}

TEST_F(UsageDataTest, TheStartupRecordIsSignedAndPostedOnce)
{
    // A known signing suffix makes the expected hash computable in the test.
    qputenv("TALVORA_USAGE_SIGNING_SUFFIX", "ffffffffffffffffffffffffffffffff");
    HttpStub stub;
    HttpStub::Response error;
    error.status = 500;
    stub.setDefault(error);
    qputenv("TALVORA_USAGE_ENDPOINT", stub.url().toUtf8());
    // The duplicate "drive" is kept and the order is kept when the types are joined with commas.
    telemetry::setRemoteTypesSource([] { return QStringList{"drive", "s3", "drive"}; });
    runToEnd(telemetry::sendStartupEvent());
    // Clearing the source keeps later tests from seeing these remote types.
    telemetry::setRemoteTypesSource({});

    // The server answers 500, yet there is exactly one post: the start-up record is not retried.
    ASSERT_EQ(stub.requests().size(), 1);
    const HttpStub::Request& r = stub.requests().first();
    EXPECT_EQ(r.path, "/telemetry");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    const QString id = usage_signing::uniqueIdNow();
    // The hash takes the values in key order (event, os, remotes, uniqueId, version) and then the
    // suffix.
    const QString expectedHash =
        md5(("startup" + telemetry::osName() + "drive,s3,drive" + id + Global::appVersion()
             + "ffffffffffffffffffffffffffffffff")
                .toUtf8());
    // The body is compared byte for byte, so its key order and the hash field at the end are
    // fixed.
    const QByteArray expected = "{\"event\":\"startup\",\"uniqueId\":\"" + id.toUtf8() + "\",\"version\":\""
                                + Global::appVersion().toUtf8() + "\",\"os\":\"" + telemetry::osName().toUtf8()
                                + "\",\"remotes\":\"drive,s3,drive\",\"security_request_hash\":\""
                                + expectedHash.toUtf8() + "\"}";
    EXPECT_EQ(r.body, expected);
}
