/*
 * Checks ConnectionInfo entirely in memory: JSON reading and writing, its text and log forms,
 * equality, hashing, copying and the os setter. fromJson receives small JSON texts through parse.
 * A member of the wrong JSON type must throw std::invalid_argument, while a null member falls back
 * to its default.
 */
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include "model/connection_info.h"

namespace {

QJsonObject parse(const char* text)
{
    // Invalid JSON, or a top level that is not an object, yields an empty object.
    return QJsonDocument::fromJson(text).object();
}

TEST(ConnectionInfoTest, EmbeddedEntryReadsAsInternalWithDefaults)
{
    // The display name "Embedded Rclone" alone makes the entry internal, even when isInternal is
    // explicitly false.
    for (const char* text : {R"({"displayName":"Embedded Rclone"})",
                             R"({"displayName":"Embedded Rclone","isInternal":false})"}) {
        SCOPED_TRACE(text);
        const ConnectionInfo info = ConnectionInfo::fromJson(parse(text));
        EXPECT_TRUE(info.isInternal);
        EXPECT_EQ(info.remoteAddress, "http://127.0.0.1:5572");
        EXPECT_TRUE(info.useAccount);
        EXPECT_FALSE(info.disableSSLVerification);
        EXPECT_TRUE(info.userName.isEmpty());
        EXPECT_TRUE(info.password.isEmpty());
        EXPECT_FALSE(info.isConnected);
    }
}

TEST(ConnectionInfoTest, NullMembersTakeDefaultsAndWrongTypesAreRefused)
{
    const ConnectionInfo nulls = ConnectionInfo::fromJson(
        parse(R"({"displayName":"nas","remoteAddress":null,"useAccount":null,"os":null})"));
    EXPECT_EQ(nulls.remoteAddress, ConnectionInfo::kDefaultRemoteAddress);
    EXPECT_TRUE(nulls.useAccount);
    EXPECT_FALSE(nulls.isInternal);

    // Each text holds one member of the wrong JSON type: a string or number for a bool, and a
    // number, array, object or double for a string.
    for (const char* text : {R"({"isInternal":"true"})", R"({"useAccount":1})",
                             R"({"displayName":5})", R"({"password":[]})",
                             R"({"remoteAddress":{}})", R"({"rcloneVersion":1.6})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ConnectionInfo::fromJson(parse(text)), std::invalid_argument);
    }
}

TEST(ConnectionInfoTest, RoundTripWritesTheHolderTexts)
{
    ConnectionInfo info({.displayName = "nas", .remoteAddress = "https://nas:5572",
                         .userName = "u", .password = "secret", .os = "linux",
                         .rcloneVersion = "v1.60.1"});
    // Writing to JSON and reading back gives an equal value.
    EXPECT_EQ(ConnectionInfo::fromJson(info.toJson()), info);

    // The controller fields hold edited text. toJson writes them in place of the stored values,
    // and the display name itself takes the edit as well.
    info.displayNameController = "renamed";
    info.passwordController = "typed";
    const QJsonObject json = info.toJson();
    EXPECT_EQ(json.value("displayName").toString(), "renamed");
    EXPECT_EQ(json.value("password").toString(), "typed");
    EXPECT_EQ(info.displayName, "renamed");
    // toJson writes nine keys.
    EXPECT_EQ(json.keys().size(), 9);
}

TEST(ConnectionInfoTest, LogAndTextFormsHoldNoPassword)
{
    const ConnectionInfo info({.displayName = "nas", .userName = "u", .password = "s3cr3t!"});
    EXPECT_FALSE(info.logJson().contains("password"));
    // The log form has eight keys, one fewer than toJson: the password is left out.
    EXPECT_EQ(info.logJson().size(), 8);
    EXPECT_FALSE(info.toString().contains("s3cr3t!"));
    EXPECT_EQ(info.toString(),
              "ConnectionInfo {isInternal: false, disableSSLVerification: false, displayName: nas, "
              "remoteAddress: http://127.0.0.1:5572, userName: u, useAccount: true, os: , "
              "rcloneVersion: }");
}

TEST(ConnectionInfoTest, EqualityAndHashCoverStoredFieldsOnly)
{
    ConnectionInfo a({.displayName = "nas", .password = "p"});
    ConnectionInfo b = ConnectionInfo::copy(a);
    b.isConnected = true;
    b.userNameController = "typed but not saved";
    // isConnected and the controller texts are outside equality and the hash, so a set of both
    // values holds one entry.
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(QSet<ConnectionInfo>({a, b}).size(), 1);

    b.password = "other";
    // The password is part of equality.
    EXPECT_NE(a, b);
}

TEST(ConnectionInfoTest, CopyIsIndependentAndNotConnected)
{
    ConnectionInfo a({.displayName = "nas", .os = "linux"});
    a.isConnected = true;
    ConnectionInfo c = ConnectionInfo::copy(a);
    // A copy starts disconnected, and its controller text is seeded from the display name.
    EXPECT_FALSE(c.isConnected);
    EXPECT_EQ(c.displayNameController, "nas");
    c.displayName = "changed";
    EXPECT_EQ(a.displayName, "nas");
}

TEST(ConnectionInfoTest, DarwinIsStoredAsMacos)
{
    ConnectionInfo info;
    // "darwin" is stored as "macos", while setOsRaw stores its argument unchanged.
    info.setOs("darwin");
    EXPECT_EQ(info.os(), "macos");
    info.setOs("linux");
    EXPECT_EQ(info.os(), "linux");
    info.setOsRaw("N/A");
    EXPECT_EQ(info.os(), "N/A");
}

}  // namespace
