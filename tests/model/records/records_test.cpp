// Readers of rc status answers, fed with answers captured from rclone 1.60.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "model/disk_usage.h"
#include "model/job_status.h"
#include "model/json_field.h"
#include "model/stats_item.h"
#include "model/transferred_item.h"
#include "model/transferring_item.h"

using json_field::JsonTypeError;

namespace {

// A parse failure is reported as a test failure, but the helper still returns doc.object(), so the
// calling test goes on with an empty object.
QJsonObject parse(const char* text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.object();
}

// job/status of a running job: "output" null, a zero end time.
const char* kStatusRunning = R"({
    "duration": 0, "endTime": "0001-01-01T00:00:00Z", "error": "", "finished": false,
    "group": "job/20", "id": 20, "output": null,
    "startTime": "2026-12-14T14:01:40.855482587Z", "success": false})";

// job/status of a stopped job.
const char* kStatusStopped = R"({
    "duration": 2.126658628, "endTime": "2026-12-14T14:01:42.982141214Z",
    "error": "context canceled", "finished": true, "group": "job/20", "id": 20,
    "output": {}, "startTime": "2026-12-14T14:01:40.855482587Z", "success": false})";

// core/stats before anything is known: "eta" null, reals written as 0.
const char* kStatsEmpty = R"({
    "bytes": 0, "checks": 0, "deletedDirs": 0, "deletes": 0, "elapsedTime": 0.000019146,
    "errors": 0, "eta": null, "fatalError": false, "renames": 0, "retryError": false,
    "speed": 0, "totalBytes": 0, "totalChecks": 0, "totalTransfers": 0, "transferTime": 0,
    "transfers": 0})";

// core/stats of a running copy; its files carry no "isWaiting".
const char* kStatsRunning = R"({
    "bytes": 8699904, "checks": 0, "deletedDirs": 0, "deletes": 0,
    "elapsedTime": 2.003162943, "errors": 0, "eta": 11, "fatalError": false, "renames": 0,
    "retryError": false, "speed": 4501304.800943282, "totalBytes": 60000000,
    "totalChecks": 0, "totalTransfers": 20, "transferTime": 0,
    "transferring": [
        {"bytes": 2224128, "eta": 0, "group": "job/20", "name": "f1.bin", "percentage": 74,
         "size": 3000000, "speed": 1110828.087670931, "speedAvg": 1171013.372319404},
        {"bytes": 2191360, "eta": 0, "group": "job/20", "name": "f10.bin", "percentage": 73,
         "size": 3000000, "speed": 1094634.9476369512, "speedAvg": 1138620.7402934665}
    ],
    "transfers": 0})";

// One element of core/transferred.
const char* kTransferred = R"({
    "error": "", "name": "f1.bin", "size": 3000000, "bytes": 3000000, "checked": false,
    "started_at": "2026-12-14T14:01:28.327053878Z",
    "completed_at": "2026-12-14T14:01:28.362361223Z", "group": "job/12"})";

}  // namespace

TEST(JobStatusRecord, ReadsRcloneAnswers)
{
    // kStatusRunning has "output": null, which must read as an absent optional and not as an empty
    // object.
    const JobStatus running = JobStatus::fromJson(parse(kStatusRunning));
    EXPECT_EQ(running.id, 20);
    EXPECT_EQ(running.finished, false);
    EXPECT_EQ(running.success, false);
    EXPECT_EQ(running.error, "");
    EXPECT_EQ(running.group, "job/20");
    EXPECT_FALSE(running.output.has_value());
    EXPECT_EQ(running.startTime, "2026-12-14T14:01:40.855482587Z");

    // The stopped answer has "output": {}, which reads as a present but empty object, the case
    // kept apart from null.
    const JobStatus stopped = JobStatus::fromJson(parse(kStatusStopped));
    EXPECT_EQ(stopped.finished, true);
    EXPECT_EQ(stopped.error, "context canceled");
    ASSERT_TRUE(stopped.output.has_value());
    EXPECT_TRUE(stopped.output->isEmpty());
    // Both answers share id 20 and the group, so this inequality shows that the comparison covers
    // more than the id.
    EXPECT_NE(running, stopped);

    // Written back and read again, the record is the same.
    EXPECT_EQ(JobStatus::fromJson(stopped.toJson()), stopped);
    EXPECT_EQ(JobStatus::fromJson(running.toJson()), running);
    // A missing output is written back as JSON null; an omitted key would give an undefined value
    // and fail isNull.
    EXPECT_TRUE(running.toJson().value("output").isNull());
}

TEST(JobStatusRecord, IdRules)
{
    // Fractional ids are cut toward zero: 7.9 gives 7, and -7.9 gives -7, not -8.
    EXPECT_EQ(JobStatus::fromJson(parse(R"({"id": 7.9})")).id, 7);
    EXPECT_EQ(JobStatus::fromJson(parse(R"({"id": -7.9})")).id, -7);
    EXPECT_EQ(JobStatus::fromJson(parse(R"({"id": 9007199254740993})")).id,
              9007199254740993LL);
    // Each input must throw JsonTypeError. The cases are a missing id, an id that is a string,
    // null or bool, a wrong-typed finished, output or error, and an id far beyond the 64-bit
    // integer range.
    for (const char* bad : {R"({})", R"({"id": "7"})", R"({"id": null})", R"({"id": true})",
                            R"({"id": 1, "finished": "yes"})", R"({"id": 1, "output": []})",
                            R"({"id": 1, "error": 3})", R"({"id": 1e300})"})
        EXPECT_THROW(JobStatus::fromJson(parse(bad)), JsonTypeError) << bad;
}

TEST(JobStatusRecord, TextForm)
{
    JobStatus s;
    s.id = 3;
    s.finished = true;
    s.output = QJsonObject{{"a", 1}};
    // Fields left unset print as null, and output prints as compact JSON.
    EXPECT_EQ(s.toString(),
              "JobStatus(id: 3, startTime: null, endTime: null, finished: true, success: null, "
              "error: null, group: null, output: {\"a\":1})");
}

TEST(StatsItemRecord, ReadsRcloneAnswers)
{
    // kStatsEmpty has eta null and integer zeros in real fields. The reader must take an integer
    // where a real is expected, and leave eta and the absent lists unset.
    const StatsItem empty = StatsItem::fromJson(parse(kStatsEmpty));
    EXPECT_FALSE(empty.eta.has_value());
    EXPECT_EQ(empty.speed, 0.0);  // an integer where a real is expected
    EXPECT_DOUBLE_EQ(*empty.elapsedTime, 0.000019146);
    // When the transferring key is absent the field stays nullopt, not an empty list.
    EXPECT_FALSE(empty.transferring.has_value());
    EXPECT_FALSE(empty.serverSideCopies.has_value());

    const StatsItem running = StatsItem::fromJson(parse(kStatsRunning));
    EXPECT_EQ(running.bytes, 8699904);
    EXPECT_EQ(running.eta, 11);
    EXPECT_EQ(running.totalTransfers, 20);
    ASSERT_TRUE(running.transferring.has_value());
    ASSERT_EQ(running.transferring->size(), 2);
    const TransferringItem& first = running.transferring->at(0);
    EXPECT_EQ(first.name, "f1.bin");
    EXPECT_EQ(first.size, 3000000);
    EXPECT_EQ(first.percentage, 74);
    // The running answer's files carry no isWaiting, and the missing flag reads as false.
    EXPECT_FALSE(first.isWaiting);
    EXPECT_DOUBLE_EQ(*first.speedAvg, 1171013.372319404);

    // The round trip and the equal hashes show that toJson keeps every field, including the nested
    // transferring list.
    EXPECT_EQ(StatsItem::fromJson(running.toJson()), running);
    EXPECT_EQ(qHash(StatsItem::fromJson(running.toJson())), qHash(running));
}

TEST(StatsItemRecord, EmptyObjectIsNoStatistics)
{
    // An empty object yields a default StatsItem that compares and hashes equal to StatsItem{} and
    // reports isEmpty.
    const StatsItem none = StatsItem::fromJson(QJsonObject{});
    EXPECT_EQ(none, StatsItem{});
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(qHash(none), qHash(StatsItem{}));
    // kStatsEmpty is mostly zeros but has its fields present, so it is not empty.
    EXPECT_FALSE(StatsItem::fromJson(parse(kStatsEmpty)).isEmpty());
}

TEST(StatsItemRecord, StrictReading)
{
    // Each entry must throw: a transferring element without name or size, an element that is not
    // an object, transferring given as an object instead of a list, a non-bool isWaiting, and
    // wrongly typed top-level fields.
    const QList<const char*> bad = {
        R"({"transferring": [{"name": "a"}]})",               // file without size
        R"({"transferring": [{"size": 1}]})",                 // file without name
        R"({"transferring": [1]})",                           // element not an object
        R"({"transferring": {}})",                            // not a list
        R"({"transferring": [{"name": "a", "size": 1, "isWaiting": 1}]})",
        R"({"bytes": "12"})",
        R"({"fatalError": 0})",
        R"({"speed": "fast"})",
    };
    for (const char* text : bad)
        EXPECT_THROW(StatsItem::fromJson(parse(text)), JsonTypeError) << text;

    // A size of 1.9 is accepted and cut to 1, the same rule as for job ids.
    const StatsItem waiting = StatsItem::fromJson(
        parse(R"({"transferring": [{"name": "a", "size": 1.9, "isWaiting": true}]})"));
    EXPECT_TRUE(waiting.transferring->at(0).isWaiting);
    EXPECT_EQ(waiting.transferring->at(0).size, 1);
}

TEST(StatsItemRecord, TransferringOrderMatters)
{
    // Designated initializers set only name and size; every other field keeps its default.
    const TransferringItem a{.name = "a", .size = 1};
    const TransferringItem b{.name = "b", .size = 2};
    StatsItem ab;
    ab.transferring = QList<TransferringItem>{a, b};
    StatsItem ba;
    ba.transferring = QList<TransferringItem>{b, a};
    StatsItem ab2;
    ab2.transferring = QList<TransferringItem>{a, b};
    // Equality and hashing follow list order. So ab and ba differ, ab and ab2 match, and the set
    // of all three has two members.
    EXPECT_NE(ab, ba);
    EXPECT_EQ(ab, ab2);
    EXPECT_EQ(qHash(ab), qHash(ab2));
    EXPECT_EQ(QSet<StatsItem>({ab, ab2, ba}).size(), 2);
}

TEST(TransferredItemRecord, ReadsRcloneAnswers)
{
    const TransferredItem t = TransferredItem::fromJson(parse(kTransferred));
    EXPECT_EQ(t.name, "f1.bin");
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.size, 3000000);
    EXPECT_EQ(t.checked, false);
    EXPECT_EQ(t.group, "job/12");
    EXPECT_EQ(TransferredItem::fromJson(t.toJson()), t);
    // 35.307345 ms apart, cut to 35 ms.
    EXPECT_DOUBLE_EQ(t.getSpeed(), 3000000 / 0.035);

    // A string where bytes expects a number, or where checked expects a bool, throws.
    EXPECT_THROW(TransferredItem::fromJson(parse(R"({"bytes": "1"})")), JsonTypeError);
    EXPECT_THROW(TransferredItem::fromJson(parse(R"({"checked": "no"})")), JsonTypeError);
    // An empty object reads as TransferredItem{}.
    EXPECT_EQ(TransferredItem::fromJson(QJsonObject{}), TransferredItem{});
}

TEST(TransferredItemRecord, Speed)
{
    // Start, end and bytes are optional so that absent values can be tested; speed is the expected
    // bytes per second.
    struct Case {
        const char* name;
        std::optional<QString> start;
        std::optional<QString> end;
        std::optional<qint64> bytes;
        double speed;
    };
    // Worked cases: 5000000 bytes over 2.5 s give 2000000. With offsets, 10:00:00+01:00 is
    // 09:00:00Z, so one second and 10 bytes give 10. An end not after the start, zero or absent
    // bytes, a missing or unparsable time, and a span of 0.8 ms cut to 0 ms all give 0.
    const QList<Case> cases = {
        {"2.5 s", "2024-01-01T10:00:00Z", "2024-01-01T10:00:02.5Z", 5000000, 2000000},
        {"nine digits", "2024-01-01T10:00:00.000000001Z", "2024-01-01T10:00:02.500000001Z",
         5000000, 2000000},
        // 0.9999999 s is cut to 999 ms, not rounded up to a whole second.
        {"cut to ms", "2024-01-01T10:00:00.000000000Z", "2024-01-01T10:00:00.999999999Z", 999,
         1000},
        {"offsets", "2024-01-01T10:00:00+01:00", "2024-01-01T09:00:01Z", 10, 10},
        {"end before start", "2024-01-01T10:00:02Z", "2024-01-01T10:00:00Z", 5000000, 0},
        {"equal times", "2024-01-01T10:00:00Z", "2024-01-01T10:00:00Z", 5000000, 0},
        {"no bytes", "2024-01-01T10:00:00Z", "2024-01-01T10:00:02Z", 0, 0},
        {"bytes absent", "2024-01-01T10:00:00Z", "2024-01-01T10:00:02Z", std::nullopt, 0},
        {"start absent", std::nullopt, "2024-01-01T10:00:02Z", 10, 0},
        {"not a time", "yesterday", "2024-01-01T10:00:02Z", 10, 0},
        {"below a millisecond", "2024-01-01T10:00:00.0001Z", "2024-01-01T10:00:00.0009Z", 10,
         0},
    };
    for (const Case& c : cases) {
        // Only the three fields that getSpeed reads are set.
        TransferredItem t{.bytes = c.bytes, .started_at = c.start, .completed_at = c.end};
        EXPECT_DOUBLE_EQ(t.getSpeed(), c.speed) << c.name;
    }
}

TEST(DiskUsageRecord, Reading)
{
    const DiskUsage d = DiskUsage::fromJson(parse(
        R"({"dir": "/tmp", "info": {"Available": 100, "Free": 120, "Total": 1000}})"));
    EXPECT_EQ(d.dir, "/tmp");
    EXPECT_EQ(d.info.value("Free"), 120);
    EXPECT_EQ(d.info.size(), 3);
    EXPECT_EQ(DiskUsage::fromJson(d.toJson()), d);
    EXPECT_EQ(d.toString(), "DiskUsage(dir: /tmp, info: {Available: 100, Free: 120, Total: 1000})");

    // Each input must throw: dir and info are both required, info must be an object, and its
    // values must be numbers, not strings or null.
    for (const char* bad : {R"({"info": {}})", R"({"dir": "/"})",
                            R"({"dir": "/", "info": {"Free": "12"}})",
                            R"({"dir": "/", "info": {"Free": null}})",
                            R"({"dir": "/", "info": []})"})
        EXPECT_THROW(DiskUsage::fromJson(parse(bad)), JsonTypeError) << bad;
}
