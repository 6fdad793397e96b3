/*
 * Table tests for small text helpers: byte counts shown as sizes, top-level JSON objects cut out
 * of mixed text, masked strings, and MAC addresses looked up in the kernel's ARP table text.
 */
#include <gtest/gtest.h>

#include "util/common.h"
#include "util/file_size_formatter.h"
#include "util/json_util.h"
#include "util/network_utils.h"

TEST(FileSizeFormatter, Table)
{
    // Units step by 1024, from B up to PB.
    const double KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024, PB = TB * 1024;
    const struct {
        double size;
        const char* text;
    } cases[] = {
        {0, "0 B"},          {-5, "-5"},          {512, "512 B"},        {1023, "1023 B"},
        {1024, "1 KB"},      {1025, "1 KB"},      {1600, "2 KB"},        {1.5 * MB, "1.5 MB"},
        {MB, "1 MB"},        {1.25 * GB, "1.3 GB"}, {3 * TB, "3 TB"},    {2 * PB, "2 PB"},
        {5000 * PB, "5000 PB"}, {0.5, "0.5 B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSizeFormatter::readableFileSize(c.size), QString::fromUtf8(c.text)) << c.size;
}

TEST(JsonUtil, ExtractsTopLevelObjects)
{
    const QString text = R"(before {"a":1,"b":{"c":2}} middle {"d":3} after)";
    // Nested braces raise and lower the depth, so the inner {"c":2} stays part of the first object
    // and is not returned by itself.
    EXPECT_EQ(json_util::extractJsonStrings(text),
              (QStringList{R"({"a":1,"b":{"c":2}})", R"({"d":3})"}));
}

TEST(JsonUtil, BracesInsideStringsDoNotCount)
{
    // Braces inside quoted strings do not count, and an escaped quote does not end the string.
    const QString text = R"(x {"object":"file{1}.txt","msg":"a \"}\" b"} {"n":2})";
    EXPECT_EQ(json_util::extractJsonStrings(text),
              (QStringList{R"({"object":"file{1}.txt","msg":"a \"}\" b"})", R"({"n":2})"}));
}

TEST(JsonUtil, StrayClosingBraceDoesNotLoseTheNextObject)
{
    // A closing brace with no opening brace before it must not push the depth below zero, or the
    // object after it would never close.
    EXPECT_EQ(json_util::extractJsonStrings(R"(} {"a":1})"), QStringList{R"({"a":1})"});
}

TEST(Common, MaskString)
{
    // Both an empty optional and a null QString give "N/A"; a real value is replaced by stars, one
    // per character.
    EXPECT_EQ(common::maskString(std::nullopt), "N/A");
    EXPECT_EQ(common::maskString(QString()), "N/A");
    EXPECT_EQ(common::maskString(QStringLiteral("abcd")), "****");
}

TEST(NetworkUtils, ReadsTheKernelArpTable)
{
    const QString table =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "192.168.1.20     0x1         0x2         aa:bb:cc:dd:ee:ff     *        eth0\n"
        "192.168.1.2      0x1         0x2         11:22:33:44:55:66     *        eth0\n"
        "192.168.1.30     0x1         0x0         00:00:00:00:00:00     *        eth0\n";
    // Looking up .2 must not match the .20 row that comes before it, so the IP column has to match
    // exactly.
    EXPECT_EQ(NetworkUtils::macFromArpTable(table, "192.168.1.2"), QString("11:22:33:44:55:66"));
    EXPECT_EQ(NetworkUtils::macFromArpTable(table, "192.168.1.20"), QString("aa:bb:cc:dd:ee:ff"));
    // The .30 row has flags 0x0 and an all-zero MAC, so it gives no address, the same as an IP
    // that is not in the table.
    EXPECT_EQ(NetworkUtils::macFromArpTable(table, "192.168.1.30"), std::nullopt);
    EXPECT_EQ(NetworkUtils::macFromArpTable(table, "10.0.0.1"), std::nullopt);
}
