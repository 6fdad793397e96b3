/*
 * Tests SecretServiceCredentialStore against a fake Secret Service that is registered on a
 * dbus-daemon started for each test, so read and remove can be checked without a real keyring. The
 * fake answers SearchItems, OpenSession, GetSecret, Delete and Close for every path under
 * /org/freedesktop/secrets. It names each item by its position in a sorted map, so the item path
 * alone finds the secret again. A second test runs without the fake and expects no value and a
 * failed removal.
 */
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <map>

#include "support/run_task.h"
#include "util/secret_service_credential_store.h"

namespace {

// A minimal secret service on a private bus: items found by their "key"
// attribute, plain sessions, deletion without prompts.
class FakeSecretService : public QDBusVirtualObject {
public:
    // std::map keeps keys sorted, so an item's index, used as its path, holds until an erase.
    std::map<QString, QByteArray> items;  // key -> secret

    // Empty introspection data is enough because callers send their calls directly.
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QDBusMessage reply = message.createReply();
        if (member == "SearchItems") {
            const auto attributes = qdbus_cast<QMap<QString, QString>>(message.arguments().first());
            QList<QDBusObjectPath> found;
            // Only a search carrying the expected application attribute and a known key finds an
            // item; the second reply list, for locked items, stays empty.
            if (attributes.value("application") == "talvora" && items.count(attributes.value("key")))
                found << QDBusObjectPath("/org/freedesktop/secrets/collection/login/" +
                                         QString::number(std::distance(items.begin(), items.find(attributes.value("key")))));
            reply << QVariant::fromValue(found) << QVariant::fromValue(QList<QDBusObjectPath>{});
        } else if (member == "OpenSession") {
            // A plain session needs no key exchange, so the output is an empty variant plus a
            // session path.
            reply << QVariant::fromValue(QDBusVariant(QString())) << QVariant::fromValue(QDBusObjectPath("/org/freedesktop/secrets/session/1"));
        } else if (member == "GetSecret" || member == "Delete") {
            // The last path section is the map index that SearchItems handed out.
            const int index = message.path().section('/', -1).toInt();
            auto it = std::next(items.begin(), index);
            if (member == "GetSecret") {
                // A secret is the struct (session, parameters, value, content type); parameters
                // stay empty for a plain session.
                QDBusArgument secret;
                secret.beginStructure();
                secret << QDBusObjectPath("/org/freedesktop/secrets/session/1") << QByteArray() << it->second
                       << QString("text/plain");
                secret.endStructure();
                reply << QVariant::fromValue(secret);
            } else {
                items.erase(it);
                // Path "/" tells the caller that no prompt is needed.
                reply << QVariant::fromValue(QDBusObjectPath("/"));
            }
        } else if (member == "Close") {
        } else {
            // Returning false leaves any other member to Qt's default handling.
            return false;
        }
        connection.send(reply);
        return true;
    }
};

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // --nofork keeps the daemon a child of this QProcess so TearDown can kill it; its first
        // output line is the bus address.
        _daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(_daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(_daemon.readLine()).trimmed();
        // Before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        // Lets qdbus_cast decode the attribute dictionary that SearchItems receives.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusConnection service = QDBusConnection::connectToBus(address, "fake-secrets");
        ASSERT_TRUE(service.isConnected());
        // SubPath routes calls for every path below the root, item and session paths included, to
        // the fake.
        ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/secrets", &fake, QDBusConnection::SubPath));
        ASSERT_TRUE(service.registerService("org.freedesktop.secrets"));
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus("fake-secrets");
        _daemon.kill();
        _daemon.waitForFinished();
    }
    FakeSecretService fake;

private:
    QProcess _daemon;
};

}  // namespace

TEST_F(SecretServiceTest, ReadsAndDeletesTheOldValue)
{
    // The secret is stored as UTF-8 bytes and must read back with its non-ASCII character intact;
    // removal empties the map, after which reads find nothing.
    fake.items["qelto.rcloneConfigPassword"] = QString("pässword").toUtf8();
    SecretServiceCredentialStore store;
    EXPECT_EQ(test_support::run(store.read("qelto.rcloneConfigPassword")), "pässword");
    EXPECT_FALSE(test_support::run(store.read("other")).has_value());
    EXPECT_TRUE(test_support::run(store.remove("qelto.rcloneConfigPassword")));
    EXPECT_TRUE(fake.items.empty());
    EXPECT_FALSE(test_support::run(store.read("qelto.rcloneConfigPassword")).has_value());
}

TEST(SecretServiceAbsent, NoServiceMeansNoValue)
{
    // No secret service runs on the bus (or there is no bus at all).
    SecretServiceCredentialStore store;
    EXPECT_FALSE(test_support::run(store.read("qelto.rcloneConfigPassword")).has_value());
    EXPECT_FALSE(test_support::run(store.remove("qelto.rcloneConfigPassword")));
}
