/*
 * Looks up an IPv4 neighbour's hardware address by reading the kernel's ARP table and scanning it
 * line by line.
 */
#include "util/network_utils.h"

#include <QFile>
#include <QRegularExpression>

#include "util/dprint.h"

std::optional<QString> NetworkUtils::macFromArpTable(const QString& table, const QString& ipAddress)
{
    static const QRegularExpression mac(QStringLiteral("([0-9A-Fa-f]{2}[:-]){5}([0-9A-Fa-f]{2})"));
    const QStringList lines = table.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Whitespace is collapsed so the first field is the IP column; the header line and blank
        // lines give first fields that are not dotted addresses.
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.value(0) != ipAddress)
            continue;
        // The pattern runs over the whole line, so the first six-pair address anywhere in it is
        // taken, written with colons or hyphens.
        const auto match = mac.match(line);
        // The kernel lists unresolved neighbours as 00:00:00:00:00:00.
        if (match.hasMatch() && match.captured(0) != QLatin1String("00:00:00:00:00:00"))
            return match.captured(0);
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> NetworkUtils::getMacFromArp(const QString& ipAddress)
{
    // The table is a small in-memory file of the kernel: reading it does not
    // block.
    QFile file(QStringLiteral("/proc/net/arp"));
    if (!file.open(QIODevice::ReadOnly)) {
        dprint::appLogDebug(QStringLiteral("Error running ARP command: ") + file.errorString());
        co_return std::nullopt;
    }
    // Latin-1 decoding keeps every byte as one character.
    co_return macFromArpTable(QString::fromLatin1(file.readAll()), ipAddress);
}
