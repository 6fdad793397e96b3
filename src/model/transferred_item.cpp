/*
 * Reads, writes, prints and hashes a TransferredItem, and derives its average speed. All eight
 * members are optional in both directions. getSpeed parses the two timestamps with the local
 * reader isoToNanos, which keeps the full fraction of a second and truncates the span to whole
 * milliseconds.
 */
#include "model/transferred_item.h"

#include <QDateTime>
#include <QRegularExpression>

#include "model/json_field.h"

using namespace json_field;

namespace {

// Nanoseconds since the epoch. Qt keeps only milliseconds and rounds the
// fraction, so the fraction is read here to keep rclone's precision and
// cut (not round) the span to whole milliseconds.
std::optional<qint64> isoToNanos(const std::optional<QString>& text)
{
    // A missing time gives nullopt, which makes getSpeed return 0.
    if (!text)
        return std::nullopt;
    // The pattern is compiled once. Group 1 is the date and time to the second, group 2 is an
    // optional fraction after '.' or ',', and group 3 is an optional zone: Z, ±hh, ±hh:mm or
    // ±hhmm.
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(?:[.,](\d+))?(Z|[+-]\d\d(?::?\d\d)?)?$)"));
    const QRegularExpressionMatch m = re.match(text->trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // Qt parses the text with the fraction removed, so it never rounds it. The zone is kept, so
    // the seconds are offset correctly.
    const QDateTime base = QDateTime::fromString(m.captured(1) + m.captured(3), Qt::ISODate);
    if (!base.isValid())
        return std::nullopt;
    // The digits are padded or cut to nine, e.g. ".5" gives 500000000 and twelve digits keep the
    // first nine. With no fraction the value is 0.
    const QString fraction = (m.captured(2) + QStringLiteral("000000000")).left(9);
    return base.toSecsSinceEpoch() * 1'000'000'000LL + fraction.toLongLong();
}

}  // namespace

TransferredItem TransferredItem::fromJson(const QJsonObject& json)
{
    TransferredItem t;
    t.error = optText(json, QStringLiteral("error"));
    t.name = optText(json, QStringLiteral("name"));
    t.size = optInteger(json, QStringLiteral("size"));
    t.bytes = optInteger(json, QStringLiteral("bytes"));
    t.checked = optBool(json, QStringLiteral("checked"));
    t.started_at = optText(json, QStringLiteral("started_at"));
    t.completed_at = optText(json, QStringLiteral("completed_at"));
    t.group = optText(json, QStringLiteral("group"));
    return t;
}

QJsonObject TransferredItem::toJson() const
{
    return QJsonObject{
        {QStringLiteral("error"), toJsonValue(error)},
        {QStringLiteral("name"), toJsonValue(name)},
        {QStringLiteral("size"), toJsonValue(size)},
        {QStringLiteral("bytes"), toJsonValue(bytes)},
        {QStringLiteral("checked"), toJsonValue(checked)},
        {QStringLiteral("started_at"), toJsonValue(started_at)},
        {QStringLiteral("completed_at"), toJsonValue(completed_at)},
        {QStringLiteral("group"), toJsonValue(group)},
    };
}

QString TransferredItem::toString() const
{
    return textForm("TransferredItem", {
        {"error", describe(error)},
        {"name", describe(name)},
        {"size", describe(size)},
        {"bytes", describe(bytes)},
        {"checked", describe(checked)},
        {"started_at", describe(started_at)},
        {"completed_at", describe(completed_at)},
        {"group", describe(group)},
    });
}

double TransferredItem::getSpeed() const
{
    const auto start = isoToNanos(started_at);
    const auto end = isoToNanos(completed_at);
    if (!start || !end)
        return 0;
    // Integer division truncates. For example, start at :00.000000000 and end at :01.999999999
    // give 1999999999 ns, which is 1999 ms or 1.999 s.
    const qint64 spanMs = (*end - *start) / 1'000'000;
    const double seconds = double(spanMs) / 1000.0;
    // The negated comparison rejects zero and negative spans alike.
    if (!(seconds > 0))
        return 0;
    // With bytes absent or zero the speed is 0, checked before dividing.
    if (!bytes || *bytes == 0)
        return 0;
    return double(*bytes) / seconds;
}

size_t qHash(const TransferredItem& t, size_t seed)
{
    return hashAll(seed, t.error, t.name, t.size, t.bytes, t.checked, t.started_at,
                   t.completed_at, t.group);
}
