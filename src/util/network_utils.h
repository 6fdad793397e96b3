#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class NetworkUtils {
public:
    // The hardware address the kernel's ARP table lists for an IPv4 address,
    // as the table writes it; nothing when it has none.
    static QCoro::Task<std::optional<QString>> getMacFromArp(const QString& ipAddress);

    // Reads the address from an ARP table in the kernel's text form
    // (/proc/net/arp); split out so it can be checked on fixed input.
    static std::optional<QString> macFromArpTable(const QString& table, const QString& ipAddress);
};
