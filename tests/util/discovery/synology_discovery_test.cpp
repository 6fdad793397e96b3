#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <optional>

#include "model/global.h"
#include "support/temp_home.h"
#include "util/provider.h"
#include "util/shared_preferences.h"
#include "util/synology_discovery_service.h"

using namespace std::chrono_literals;

namespace {

// Sets an environment variable for one scope and puts the old value back,
// so that no later test can lose the loopback target.
class ScopedEnv {
public:
    // Remembers whether the variable was set, not only its value, so a variable that was unset is
    // unset again rather than left empty; a nullopt value unsets it for the scope.
    ScopedEnv(const char* name, std::optional<QByteArray> value) : _name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            _old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (_old)
            qputenv(_name, *_old);
        else
            qunsetenv(_name);
    }

private:
    const char* _name;
    std::optional<QByteArray> _old;
};

// Binding port 0 lets the system pick a free port; the probe closes on return, so the port is free
// at that moment but nothing holds it.
int freeUdpPort(const QHostAddress& address = QHostAddress::LocalHost)
{
    QUdpSocket probe;
    probe.bind(address, 0);
    return probe.localPort();
}

// Answers every query it gets from the given loopback address, to the port
// the service listens on.
class Responder {
public:
    Responder(const QHostAddress& address, int port, int replyPort, int replies)
    {
        _bound = _socket.bind(address, quint16(port));
        // Each query received is recorded, then answered `replies` times with a one-byte datagram
        // sent from this socket to replyPort on loopback, so every answer comes from the
        // responder's own address.
        QObject::connect(&_socket, &QUdpSocket::readyRead, [this, replyPort, replies] {
            while (_socket.hasPendingDatagrams()) {
                queries.append(_socket.receiveDatagram().data());
                for (int i = 0; i < replies; ++i)
                    _socket.writeDatagram(QByteArray("x"), QHostAddress::LocalHost, quint16(replyPort));
            }
        });
    }
    bool bound() const { return _bound; }
    // Sends one datagram nobody asked for; used to check that answers after the listening period
    // are ignored.
    void reply(int replyPort) { _socket.writeDatagram(QByteArray("late"), QHostAddress::LocalHost, quint16(replyPort)); }

    QList<QByteArray> queries;

private:
    QUdpSocket _socket;
    bool _bound = false;
};

class SynologyDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provider::resetAll();
        Global::resetForTests();
        // Without this, runs would send their query to the broadcast address; the test stops early
        // unless the environment points at loopback.
        ASSERT_EQ(qgetenv("TALVORA_NAS_BROADCAST_ADDRESS"), QByteArray("127.0.0.1"));
    }
    void TearDown() override { provider::resetAll(); }

    TempHome _home;
};

TEST_F(SynologyDiscoveryTest, QueryDatagramLayout)
{
    const QByteArray query = SynologyDiscoveryService::queryDatagram();
    // Only the layout is checked: an 8-byte header, then records made of a tag byte, a length byte
    // and the value, so each record starts at the previous offset + 2 + length (8 + 2 + 4 = 14).
    ASSERT_EQ(query.size(), 157);
    EXPECT_EQ(query.left(8), QByteArray::fromHex("12345678") + "SYNO");
    struct Record {
        int offset;
        quint8 tag;
        QByteArray value;
    };
    const QList<Record> records = {
        {8, 0xA4, QByteArray::fromHex("00000201")},
        {14, 0xA6, QByteArray::fromHex("78000000")},
        {20, 0x01, QByteArray::fromHex("01000000")},
        {26, 0xB0, QByteArray::fromHex("C001000000000000")},
        {36, 0xB1, QByteArray(8, '\0')},
        {46, 0xB8, QByteArray::fromHex("C001000000000000")},
        {56, 0xB9, QByteArray(8, '\0')},
        {66, 0x7C, "00:00:00:00:00:00"},
    };
    for (const Record& r : records) {
        SCOPED_TRACE(r.offset);
        EXPECT_EQ(quint8(query[r.offset]), r.tag);
        EXPECT_EQ(int(query[r.offset + 1]), r.value.size());
        EXPECT_EQ(query.mid(r.offset + 2, r.value.size()), r.value);
    }
    EXPECT_EQ(quint8(query[85]), 0xC4);
    EXPECT_EQ(int(query[86]), 64);
    // The 64 bytes after that tag and length only need to be lowercase hex digits; the final
    // comparison with a second call shows the datagram, these bytes included, is the same each
    // time.
    for (const char c : query.mid(87, 64))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    EXPECT_EQ(quint8(query[151]), 0xC5);
    EXPECT_EQ(int(query[152]), 4);
    EXPECT_EQ(SynologyDiscoveryService::queryDatagram(), query);
}

TEST_F(SynologyDiscoveryTest, DeviceForAcceptsOnlyIpv4Senders)
{
    // With no hardware address given, the name takes the last IPv4 octet, mac is Unknown, the port
    // is 5001 and the URL is https on the sender's address.
    const auto device = SynologyDiscoveryService::deviceFor(QHostAddress("192.168.1.20"), std::nullopt);
    ASSERT_TRUE(device);
    EXPECT_EQ(*device, (SynologyDevice{"Synology-20", "192.168.1.20", "Unknown", 5001, "https://192.168.1.20"}));

    // An IPv4-mapped IPv6 sender is reduced to its IPv4 form; the IPv6 loopback, a link-local IPv6
    // address and a null address give no device.
    const auto mapped = SynologyDiscoveryService::deviceFor(QHostAddress("::ffff:10.0.0.7"), QString("00-11-22-33-44-55"));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->ip, "10.0.0.7");
    EXPECT_EQ(mapped->mac, "00-11-22-33-44-55");

    EXPECT_FALSE(SynologyDiscoveryService::deviceFor(QHostAddress("::1"), std::nullopt));
    EXPECT_FALSE(SynologyDiscoveryService::deviceFor(QHostAddress("fe80::1"), std::nullopt));
    EXPECT_FALSE(SynologyDiscoveryService::deviceFor(QHostAddress(), std::nullopt));
}

TEST_F(SynologyDiscoveryTest, TargetComesFromEnvironmentThenPreferencesThenDefault)
{
    {
        // With both variables unset and nothing stored, the target is the broadcast address on
        // port 9999.
        ScopedEnv address("TALVORA_NAS_BROADCAST_ADDRESS", std::nullopt);
        ScopedEnv port("TALVORA_NAS_BROADCAST_PORT", std::nullopt);
        auto target = SynologyDiscoveryService::target();
        EXPECT_EQ(target.address, QHostAddress(QHostAddress::Broadcast));
        EXPECT_EQ(target.port, 9999);

        SharedPreferences::instance().setString("qelto.nasBroadcastAddress", "127.0.0.3");
        SharedPreferences::instance().setInt("qelto.nasBroadcastPort", 4444);
        target = SynologyDiscoveryService::target();
        EXPECT_EQ(target.address, QHostAddress("127.0.0.3"));
        EXPECT_EQ(target.port, 4444);

        // A stored address that is not a literal IP falls back to broadcast instead of being
        // resolved.
        SharedPreferences::instance().setString("qelto.nasBroadcastAddress", "nas.example");
        EXPECT_EQ(SynologyDiscoveryService::target().address, QHostAddress(QHostAddress::Broadcast));
    }
    SharedPreferences::instance().setString("qelto.nasBroadcastAddress", "127.0.0.3");
    ScopedEnv port("TALVORA_NAS_BROADCAST_PORT", QByteArray("5555"));
    const auto target = SynologyDiscoveryService::target();
    EXPECT_EQ(target.address, QHostAddress("127.0.0.1"));
    EXPECT_EQ(target.port, 5555);
    {
        // 99999 is outside the 16-bit port range, so it is ignored and the stored 4444 is used.
        ScopedEnv badPort("TALVORA_NAS_BROADCAST_PORT", QByteArray("99999"));
        EXPECT_EQ(SynologyDiscoveryService::target().port, 4444);
    }
}

class SynologyDiscoveryRunTest : public SynologyDiscoveryTest {
protected:
    void SetUp() override
    {
        SynologyDiscoveryTest::SetUp();
        // The responder listens on _queryPort and the service on _listenPort; the port variable
        // set below sends the service's query to the responder.
        _queryPort = freeUdpPort();
        _listenPort = freeUdpPort();
        // Held in an optional member so the variable keeps its value until the fixture is
        // destroyed, after the test body.
        _portEnv.emplace("TALVORA_NAS_BROADCAST_PORT", QByteArray::number(_queryPort));
        auto& service = SynologyDiscoveryService::instance();
        service.setListenPort(_listenPort);
        // The service is a single shared instance, so each test sets its ports and listening time
        // again.
        service.setListenDuration(600ms);
    }

    int _queryPort = 0;
    int _listenPort = 0;
    std::optional<ScopedEnv> _portEnv;
};

TEST_F(SynologyDiscoveryRunTest, EachAnsweringAddressIsOneDevice)
{
    auto& service = SynologyDiscoveryService::instance();
    service.setMacLookup([](QString ip) -> QCoro::Task<std::optional<QString>> {
        co_await QCoro::sleepFor(1ms);
        if (ip == QStringLiteral("127.0.0.1"))
            co_return QStringLiteral("aa:bb:cc:dd:ee:ff");
        co_return std::nullopt;
    });
    // Two answers from 127.0.0.1; a second machine stands at 127.0.0.2.
    Responder nas(QHostAddress::LocalHost, _queryPort, _listenPort, 2);
    ASSERT_TRUE(nas.bound());
    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress("127.0.0.2"), 0));
    QObject::connect(&service, &SynologyDiscoveryService::deviceFound, &other, [&](const SynologyDevice& d) {
        if (d.ip == QStringLiteral("127.0.0.1"))
            other.writeDatagram(QByteArray(1, '\x01'), QHostAddress::LocalHost, quint16(_listenPort));
    });

    auto run = service.startDiscovery();
    EXPECT_TRUE(service.isDiscovering());
    // Returns once the listening time has passed and the run has ended.
    QCoro::waitFor(std::move(run));
    EXPECT_FALSE(service.isDiscovering());

    // Two answers from one address still give one query and one device for that address.
    ASSERT_EQ(nas.queries.size(), 1);
    EXPECT_EQ(nas.queries.first(), SynologyDiscoveryService::queryDatagram());
    const QList<SynologyDevice> expected = {
        {"Synology-1", "127.0.0.1", "aa:bb:cc:dd:ee:ff", 5001, "https://127.0.0.1"},
        {"Synology-2", "127.0.0.2", "Unknown", 5001, "https://127.0.0.2"},
    };
    EXPECT_EQ(service.discoveredDevices(), expected);

    // Answers after the listening period are not taken.
    nas.reply(_listenPort);
    QSignalSpy found(&service, &SynologyDiscoveryService::deviceFound);
    // Waits 200 ms after the run for a deviceFound that must not come.
    EXPECT_FALSE(found.wait(200));
    EXPECT_EQ(service.discoveredDevices().size(), 2);

    service.clearDiscoveredDevices();
    EXPECT_TRUE(service.discoveredDevices().isEmpty());
}

TEST_F(SynologyDiscoveryRunTest, SecondStartWhileRunningChangesNothing)
{
    auto& service = SynologyDiscoveryService::instance();
    Responder nas(QHostAddress::LocalHost, _queryPort, _listenPort, 1);
    auto run = service.startDiscovery();
    QSignalSpy found(&service, &SynologyDiscoveryService::deviceFound);
    ASSERT_TRUE(found.wait(3000));
    // A second start while a run is going returns a task that is already finished; it sends no
    // query and adds no device.
    auto again = service.startDiscovery();
    EXPECT_TRUE(again.isReady());
    EXPECT_EQ(service.discoveredDevices().size(), 1);
    EXPECT_EQ(nas.queries.size(), 1);
    QCoro::waitFor(std::move(run));
    // The real ARP table has no hardware address for loopback.
    EXPECT_EQ(service.discoveredDevices().value(0).mac, "Unknown");
}

TEST_F(SynologyDiscoveryRunTest, BusyListenPortEndsQuietlyWithNoDevices)
{
    QUdpSocket occupant;
    // DontShareAddress stops the service from also binding the listen port; the run still has to
    // end and emit discoveryFinished exactly once.
    ASSERT_TRUE(occupant.bind(QHostAddress::LocalHost, quint16(_listenPort), QUdpSocket::DontShareAddress));
    Responder nas(QHostAddress::LocalHost, _queryPort, _listenPort, 1);
    auto& service = SynologyDiscoveryService::instance();
    QSignalSpy finished(&service, &SynologyDiscoveryService::discoveryFinished);
    // The returned task is dropped; the end of the run is observed through the signal.
    service.startDiscovery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 3000));
    EXPECT_FALSE(service.isDiscovering());
    EXPECT_TRUE(service.discoveredDevices().isEmpty());
}

}  // namespace
