/*
 * Reads, writes, prints and hashes one job/status record with the json_field helpers. fromJson
 * requires "id" and reads every other member as optional. toJson writes absent members as null,
 * which fromJson reads back as absent, so a record survives a round trip. qHash mixes the same
 * members that operator== compares, so equal records hash equally.
 */
#include "model/job_status.h"

#include "model/json_field.h"

using namespace json_field;

JobStatus JobStatus::fromJson(const QJsonObject& json)
{
    JobStatus s;
    // toInteger truncates a fractional id, so 3.7 reads as 3.
    s.id = requireInteger(json, QStringLiteral("id"));
    s.startTime = optText(json, QStringLiteral("startTime"));
    s.endTime = optText(json, QStringLiteral("endTime"));
    s.finished = optBool(json, QStringLiteral("finished"));
    s.success = optBool(json, QStringLiteral("success"));
    s.error = optText(json, QStringLiteral("error"));
    s.group = optText(json, QStringLiteral("group"));
    s.output = optObject(json, QStringLiteral("output"));
    return s;
}

QJsonObject JobStatus::toJson() const
{
    // QJsonObject keeps its keys sorted, so the member order written here is not kept.
    return QJsonObject{
        {QStringLiteral("id"), qint64(id)},
        {QStringLiteral("startTime"), toJsonValue(startTime)},
        {QStringLiteral("endTime"), toJsonValue(endTime)},
        {QStringLiteral("finished"), toJsonValue(finished)},
        {QStringLiteral("success"), toJsonValue(success)},
        {QStringLiteral("error"), toJsonValue(error)},
        {QStringLiteral("group"), toJsonValue(group)},
        {QStringLiteral("output"), toJsonValue(output)},
    };
}

QString JobStatus::toString() const
{
    // Each absent member prints as "null", the same as a present text "null".
    return textForm("JobStatus", {
        {"id", QString::number(id)},
        {"startTime", describe(startTime)},
        {"endTime", describe(endTime)},
        {"finished", describe(finished)},
        {"success", describe(success)},
        {"error", describe(error)},
        {"group", describe(group)},
        {"output", describe(output)},
    });
}

size_t qHash(const JobStatus& s, size_t seed)
{
    // The members are mixed in declaration order starting from seed; hashValue keeps an absent
    // optional apart from every present value.
    return hashAll(seed, s.id, s.startTime, s.endTime, s.finished, s.success, s.error, s.group,
                   s.output);
}
