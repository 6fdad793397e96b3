#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// One NAS that answered the discovery query.
struct SynologyDevice {
    QString name;
    QString ip;
    QString mac;
    int port = 5001;
    QString url;

    bool operator==(const SynologyDevice&) const = default;
};

// Finds Synology NAS devices: one discovery datagram to the discovery port,
// then every sender that answers on that port within the listening period is
// a device. Runs once at start-up in each window process and on every rescan.
//
// Where the query goes comes from, in this order: the environment
// (TALVORA_NAS_BROADCAST_ADDRESS, TALVORA_NAS_BROADCAST_PORT), the
// preferences "qelto.nasBroadcastAddress" and "qelto.nasBroadcastPort", the
// network's broadcast address 255.255.255.255 and port 9999. Only IPv4
// addresses are taken.
class SynologyDiscoveryService : public QObject {
    Q_OBJECT
public:
    static constexpr int kDiscoveryPort = 9999;
    static constexpr int kDsmPort = 5001;
    static constexpr std::chrono::milliseconds kDefaultListenDuration{10000};

    struct Target {
        QHostAddress address;
        int port = kDiscoveryPort;
    };

    // The process-wide service; tests drop it with provider::resetAll().
    static SynologyDiscoveryService& instance();

    // Ignored while a discovery runs (returns at once, leaving the list as it
    // is). Otherwise empties the list, sends the query and completes when the
    // listening period is over. Errors end the run quietly with what was found.
    QCoro::Task<void> startDiscovery();

    bool isDiscovering() const { return _isDiscovering; }
    // A copy: a running discovery may still add devices afterwards.
    QList<SynologyDevice> discoveredDevices() const { return _devices; }
    void clearDiscoveredDevices() { _devices.clear(); }

    // The 157 bytes of the query; they never change.
    static QByteArray queryDatagram();
    // The device a sender stands for; nothing for a sender that is not a
    // plain IPv4 address.
    static std::optional<SynologyDevice> deviceFor(const QHostAddress& sender, const std::optional<QString>& mac);

    static Target target();
    // Answers come to this port; the target's port unless set.
    void setListenPort(std::optional<int> port) { _listenPort = port; }
    void setListenDuration(std::chrono::milliseconds duration) { _listenDuration = duration; }
    // Looks up a sender's hardware address; the ARP table unless replaced.
    void setMacLookup(std::function<QCoro::Task<std::optional<QString>>(QString)> lookup)
    {
        _macLookup = std::move(lookup);
    }

Q_SIGNALS:
    void deviceFound(const SynologyDevice& device);
    void discoveryFinished();

private:
    SynologyDiscoveryService() = default;

    QCoro::Task<void> _sendBroadcast();
    // Listens where the query's answers come back to.
    QCoro::Task<void> _receiveData(const Target& to);
    QCoro::Task<void> _handleDatagram(QHostAddress sender, int generation);

    QList<SynologyDevice> _devices;
    bool _isDiscovering = false;
    // Tells a lookup that outlived its run from one of the current run.
    int _generation = 0;
    std::optional<int> _listenPort;
    std::chrono::milliseconds _listenDuration = kDefaultListenDuration;
    std::function<QCoro::Task<std::optional<QString>>(QString)> _macLookup;
};
