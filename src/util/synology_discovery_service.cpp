/*
 * Finds NAS devices on the local network. startDiscovery() clears the list and bumps a run number,
 * _sendBroadcast() sends the fixed query from a throwaway socket, and _receiveData() then listens
 * on the answer port for the listening period. Each datagram starts _handleDatagram(), which looks
 * up the sender's hardware address, drops the answer if a newer run has begun, and adds one device
 * per IPv4 address, emitting deviceFound. discoveryFinished follows once listening ends, unless
 * the service was destroyed meanwhile.
 */
#include "util/synology_discovery_service.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>

#include <QCoro/QCoroTimer>

#include "util/dprint.h"
#include "util/network_utils.h"
#include "util/provider.h"
#include "util/shared_preferences.h"

namespace {

// A function-local holder, so instance() can create the service on first use and the registered
// reset can destroy it; the next instance() call then builds a fresh one.
std::unique_ptr<SynologyDiscoveryService>& serviceInstance()
{
    static std::unique_ptr<SynologyDiscoveryService> service;
    return service;
}

// Gives nothing for empty text, text that does not parse after trimming, or an IPv6 address.
std::optional<QHostAddress> parseIpv4(const QString& text)
{
    QHostAddress address;
    if (text.isEmpty() || !address.setAddress(text.trimmed())
        || address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return address;
}

// Accepts 1 to 65535 after trimming; "0", "70000" or "abc" give nothing.
std::optional<int> parsePort(const QString& text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return std::nullopt;
    return port;
}

// A record is its tag byte, one length byte, then the value, so a value must stay within 255 bytes
// for its length to fit.
void appendRecord(QByteArray& datagram, char tag, const QByteArray& value)
{
    datagram.append(tag);
    datagram.append(char(value.size()));
    datagram.append(value);
}

}  // namespace

SynologyDiscoveryService& SynologyDiscoveryService::instance()
{
    auto& service = serviceInstance();
    if (!service) {
        service.reset(new SynologyDiscoveryService);
        provider::registerReset([] { serviceInstance().reset(); });
    }
    return *service;
}

QByteArray SynologyDiscoveryService::queryDatagram()
{
    QByteArray datagram = QByteArray::fromHex("12345678") + QByteArrayLiteral("SYNO");
    appendRecord(datagram, char(0xA4), QByteArray::fromHex("00000201"));
    appendRecord(datagram, char(0xA6), QByteArray::fromHex("78000000"));
    appendRecord(datagram, char(0x01), QByteArray::fromHex("01000000"));
    appendRecord(datagram, char(0xB0), QByteArray::fromHex("C001000000000000"));
    appendRecord(datagram, char(0xB1), QByteArray(8, '\0'));
    appendRecord(datagram, char(0xB8), QByteArray::fromHex("C001000000000000"));
    appendRecord(datagram, char(0xB9), QByteArray(8, '\0'));
    appendRecord(datagram, char(0x7C), QByteArrayLiteral("00:00:00:00:00:00"));
    appendRecord(datagram, char(0xC4), QByteArray(64, '0'));
    appendRecord(datagram, char(0xC5), QByteArray(4, '\0'));
    return datagram;
}

std::optional<SynologyDevice> SynologyDiscoveryService::deviceFor(const QHostAddress& sender,
                                                                  const std::optional<QString>& mac)
{
    bool ok = false;
    const quint32 ipv4 = sender.toIPv4Address(&ok);
    if (!ok)
        return std::nullopt;
    // Rebuilt from the number, so nothing but dotted digits goes further.
    const QString ip = QHostAddress(ipv4).toString();
    SynologyDevice device;
    device.name = QStringLiteral("Synology-") + ip.section(QLatin1Char('.'), -1);
    device.ip = ip;
    device.mac = mac && !mac->isEmpty() ? *mac : QStringLiteral("Unknown");
    device.port = kDsmPort;
    device.url = QStringLiteral("https://") + ip;
    return device;
}

SynologyDiscoveryService::Target SynologyDiscoveryService::target()
{
    // Start from broadcast and the discovery port; preferences override these and the environment
    // overrides both. A bad preference is ignored silently, a bad environment value with a
    // warning, each keeping the earlier value.
    Target target{QHostAddress(QHostAddress::Broadcast), kDiscoveryPort};
    auto& preferences = SharedPreferences::instance();
    if (const auto address = parseIpv4(preferences.getString(QStringLiteral("qelto.nasBroadcastAddress")).value_or(QString())))
        target.address = *address;
    if (const auto port = preferences.getInt(QStringLiteral("qelto.nasBroadcastPort")); port && *port > 0 && *port <= 65535)
        target.port = int(*port);

    const QString envAddress = qEnvironmentVariable("TALVORA_NAS_BROADCAST_ADDRESS");
    if (const auto address = parseIpv4(envAddress))
        target.address = *address;
    else if (!envAddress.isEmpty())
        dprint::appLogWarning(QStringLiteral("Ignoring TALVORA_NAS_BROADCAST_ADDRESS: not an IPv4 address"));
    const QString envPort = qEnvironmentVariable("TALVORA_NAS_BROADCAST_PORT");
    if (const auto port = parsePort(envPort))
        target.port = *port;
    else if (!envPort.isEmpty())
        dprint::appLogWarning(QStringLiteral("Ignoring TALVORA_NAS_BROADCAST_PORT: not a port number"));
    return target;
}

QCoro::Task<void> SynologyDiscoveryService::startDiscovery()
{
    if (_isDiscovering)
        co_return;
    _isDiscovering = true;
    _devices.clear();
    // Bumped per run so answers whose address lookup finishes after a newer run has started are
    // dropped in _handleDatagram.
    ++_generation;
    QPointer<SynologyDiscoveryService> self(this);
    try {
        co_await _sendBroadcast();
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("NAS discovery failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // The flag is cleared only here, so another startDiscovery() during the listening period
    // returns at once.
    _isDiscovering = false;
    Q_EMIT discoveryFinished();
}

QCoro::Task<void> SynologyDiscoveryService::_sendBroadcast()
{
    const Target to = target();
    {
        // Qt allows broadcast on every UDP socket.
        QUdpSocket socket;
        // Any free port on all IPv4 interfaces; a bind or send failure ends the run without
        // listening, and startDiscovery() still emits discoveryFinished.
        if (!socket.bind(QHostAddress::AnyIPv4, 0)) {
            dprint::appLogDebug(QStringLiteral("NAS discovery: no socket: ") + socket.errorString());
            co_return;
        }
        if (socket.writeDatagram(queryDatagram(), to.address, quint16(to.port)) < 0) {
            dprint::appLogDebug(QStringLiteral("NAS discovery: query not sent: ") + socket.errorString());
            co_return;
        }
        // Answers come to the discovery port, never to this socket.
    }
    co_await _receiveData(to);
}

QCoro::Task<void> SynologyDiscoveryService::_receiveData(const Target& to)
{
    const int port = _listenPort.value_or(to.port);
    // A query kept on this machine needs no listener on the network.
    const QHostAddress listenAddress = to.address.isLoopback() ? QHostAddress(QHostAddress::LocalHost)
                                                                : QHostAddress(QHostAddress::AnyIPv4);
    QUdpSocket socket;
    // Several window processes may listen at once.
    if (!socket.bind(listenAddress, quint16(port), QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        dprint::appLogDebug(QStringLiteral("NAS discovery: cannot listen: ") + socket.errorString());
        co_return;
    }
    const int generation = _generation;
    // The lambda holds a reference to the local socket; Qt drops the connection when the socket is
    // destroyed at the end of this coroutine.
    connect(&socket, &QUdpSocket::readyRead, this, [this, &socket, generation] {
        while (socket.hasPendingDatagrams()) {
            // The content is not examined: every answer on the port counts.
            const QNetworkDatagram datagram = socket.receiveDatagram(0);
            _handleDatagram(datagram.senderAddress(), generation);
        }
    });
    // Only answers arriving within this period are read.
    co_await QCoro::sleepFor(_listenDuration);
    socket.close();
}

QCoro::Task<void> SynologyDiscoveryService::_handleDatagram(QHostAddress sender, int generation)
{
    bool ok = false;
    const quint32 ipv4 = sender.toIPv4Address(&ok);
    if (!ok) {
        dprint::appLogDebug(QStringLiteral("NAS discovery: ignored an answer that is not from an IPv4 address"));
        co_return;
    }
    const QHostAddress address(ipv4);
    QPointer<SynologyDiscoveryService> self(this);
    std::optional<QString> mac;
    // A failed or absent lookup leaves mac empty; the device is still added, with "Unknown" as its
    // address.
    try {
        // Two plain statements: an optional built by ?: around co_await is
        // destroyed twice by this compiler.
        const QString host = address.toString();
        if (_macLookup) {
            std::optional<QString> found = co_await _macLookup(host);
            mac = std::move(found);
        } else {
            std::optional<QString> found = co_await NetworkUtils::getMacFromArp(host);
            mac = std::move(found);
        }
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("NAS discovery: hardware address lookup failed: ") + QString::fromUtf8(e.what()));
    }
    // A lookup that outlived its run must not fill the list of a newer one.
    if (!self || generation != _generation)
        co_return;
    const auto device = deviceFor(address, mac);
    if (!device)
        co_return;
    // A NAS answering twice in one run is reported once, matched by IP.
    for (const SynologyDevice& known : std::as_const(_devices)) {
        if (known.ip == device->ip)
            co_return;
    }
    _devices.append(*device);
    Q_EMIT deviceFound(*device);
}
