/*
 * Converts a StatsItem between a core/stats JSON object, a readable text form and a hash. fromJson
 * assigns each field from the json_field readers and builds the nested "transferring" list one
 * element at a time through TransferringItem::fromJson. toJson and toString walk the same fields
 * and hand each list element to TransferringItem. qHash covers the same fields that the defaulted
 * operator== compares, so equal records hash alike, as QHash and QSet require.
 */
#include "model/stats_item.h"

#include <QJsonArray>

#include "model/json_field.h"

using namespace json_field;

StatsItem StatsItem::fromJson(const QJsonObject& json)
{
    // Every field starts as nullopt, and a field stays that way when its reader gives no value.
    // When no reader gives a value, the result equals StatsItem{} and isEmpty() holds.
    StatsItem s;
    s.bytes = optInteger(json, QStringLiteral("bytes"));
    s.checks = optInteger(json, QStringLiteral("checks"));
    s.deletedDirs = optInteger(json, QStringLiteral("deletedDirs"));
    s.deletes = optInteger(json, QStringLiteral("deletes"));
    // elapsedTime, speed and transferTime are read as reals and the counters as integers, so a
    // fractional value in a counter key goes through optInteger's own type handling.
    s.elapsedTime = optReal(json, QStringLiteral("elapsedTime"));
    s.errors = optInteger(json, QStringLiteral("errors"));
    // The eta field may be null, as the header notes, and then stays nullopt the same way as a
    // missing key.
    s.eta = optInteger(json, QStringLiteral("eta"));
    s.fatalError = optBool(json, QStringLiteral("fatalError"));
    s.renames = optInteger(json, QStringLiteral("renames"));
    s.retryError = optBool(json, QStringLiteral("retryError"));
    s.serverSideCopies = optInteger(json, QStringLiteral("serverSideCopies"));
    s.serverSideCopyBytes = optInteger(json, QStringLiteral("serverSideCopyBytes"));
    s.serverSideMoveBytes = optInteger(json, QStringLiteral("serverSideMoveBytes"));
    s.serverSideMoves = optInteger(json, QStringLiteral("serverSideMoves"));
    s.speed = optReal(json, QStringLiteral("speed"));
    s.totalBytes = optInteger(json, QStringLiteral("totalBytes"));
    s.totalChecks = optInteger(json, QStringLiteral("totalChecks"));
    s.totalTransfers = optInteger(json, QStringLiteral("totalTransfers"));
    s.transferTime = optReal(json, QStringLiteral("transferTime"));
    // The list is set only when the array is present. An absent key leaves transferring as
    // nullopt, while an empty array gives an engaged but empty list, so that record is no longer
    // isEmpty().
    if (const auto list = optArray(json, QStringLiteral("transferring"))) {
        QList<TransferringItem> items;
        items.reserve(list->size());
        // Every element must read as an object. The key name goes to toObject for its error, so
        // one bad element throws and aborts the whole record rather than being skipped.
        for (const QJsonValue& v : *list)
            items.append(TransferringItem::fromJson(toObject(v, QStringLiteral("transferring"))));
        // The list is moved rather than copied into the optional.
        s.transferring = std::move(items);
    }
    s.transfers = optInteger(json, QStringLiteral("transfers"));
    return s;
}

QJsonObject StatsItem::toJson() const
{
    // The default is JSON null, so an absent list is written as null rather than as [] and stays
    // distinct from an empty list.
    QJsonValue list(QJsonValue::Null);
    if (transferring) {
        QJsonArray a;
        for (const TransferringItem& t : *transferring)
            a.append(t.toJson());
        list = a;
    }
    // QJsonObject keeps its keys sorted, so the order written here does not decide the output
    // order.
    return QJsonObject{
        {QStringLiteral("bytes"), toJsonValue(bytes)},
        {QStringLiteral("checks"), toJsonValue(checks)},
        {QStringLiteral("deletedDirs"), toJsonValue(deletedDirs)},
        {QStringLiteral("deletes"), toJsonValue(deletes)},
        {QStringLiteral("elapsedTime"), toJsonValue(elapsedTime)},
        {QStringLiteral("errors"), toJsonValue(errors)},
        {QStringLiteral("eta"), toJsonValue(eta)},
        {QStringLiteral("fatalError"), toJsonValue(fatalError)},
        {QStringLiteral("renames"), toJsonValue(renames)},
        {QStringLiteral("retryError"), toJsonValue(retryError)},
        {QStringLiteral("serverSideCopies"), toJsonValue(serverSideCopies)},
        {QStringLiteral("serverSideCopyBytes"), toJsonValue(serverSideCopyBytes)},
        {QStringLiteral("serverSideMoveBytes"), toJsonValue(serverSideMoveBytes)},
        {QStringLiteral("serverSideMoves"), toJsonValue(serverSideMoves)},
        {QStringLiteral("speed"), toJsonValue(speed)},
        {QStringLiteral("totalBytes"), toJsonValue(totalBytes)},
        {QStringLiteral("totalChecks"), toJsonValue(totalChecks)},
        {QStringLiteral("totalTransfers"), toJsonValue(totalTransfers)},
        {QStringLiteral("transferTime"), toJsonValue(transferTime)},
        {QStringLiteral("transferring"), list},
        {QStringLiteral("transfers"), toJsonValue(transfers)},
    };
}

QString StatsItem::toString() const
{
    // The text "null" mirrors toJson for an absent list. A present list prints as bracketed items,
    // e.g. two items give "[A, B]" and an empty list gives "[]".
    QString list = QStringLiteral("null");
    if (transferring) {
        QStringList parts;
        for (const TransferringItem& t : *transferring)
            parts.append(t.toString());
        list = QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return textForm("StatsItem", {
        {"bytes", describe(bytes)},
        {"checks", describe(checks)},
        {"deletedDirs", describe(deletedDirs)},
        {"deletes", describe(deletes)},
        {"elapsedTime", describe(elapsedTime)},
        {"errors", describe(errors)},
        {"eta", describe(eta)},
        {"fatalError", describe(fatalError)},
        {"renames", describe(renames)},
        {"retryError", describe(retryError)},
        {"serverSideCopies", describe(serverSideCopies)},
        {"serverSideCopyBytes", describe(serverSideCopyBytes)},
        {"serverSideMoveBytes", describe(serverSideMoveBytes)},
        {"serverSideMoves", describe(serverSideMoves)},
        {"speed", describe(speed)},
        {"totalBytes", describe(totalBytes)},
        {"totalChecks", describe(totalChecks)},
        {"totalTransfers", describe(totalTransfers)},
        {"transferTime", describe(transferTime)},
        {"transferring", list},
        {"transfers", describe(transfers)},
    });
}

size_t qHash(const StatsItem& s, size_t seed)
{
    // The arguments are the same fields in the same order as the struct, so any field added to the
    // struct and to operator== must be added here as well.
    return hashAll(seed, s.bytes, s.checks, s.deletedDirs, s.deletes, s.elapsedTime, s.errors,
                   s.eta, s.fatalError, s.renames, s.retryError, s.serverSideCopies,
                   s.serverSideCopyBytes, s.serverSideMoveBytes, s.serverSideMoves, s.speed,
                   s.totalBytes, s.totalChecks, s.totalTransfers, s.transferTime, s.transferring,
                   s.transfers);
}
