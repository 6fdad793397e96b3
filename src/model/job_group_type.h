#pragma once

#include <QString>

#include <array>
#include <optional>

// The kind of a job group. Outside the enumeration a kind travels as its
// display text (database column, jobs-area rows, API call log).
enum class JobGroupType { none, copy, move, download, delete_, sync, newFolder, rename, upload };

namespace job_group_type {

// Every kind in declaration order; a stored text matches the first kind
// with that text.
inline constexpr std::array<JobGroupType, 9> kAll{
    JobGroupType::none,   JobGroupType::copy,      JobGroupType::move,
    JobGroupType::download, JobGroupType::delete_, JobGroupType::sync,
    JobGroupType::newFolder, JobGroupType::rename, JobGroupType::upload};

QString displayText(JobGroupType type);
// The first kind whose display text equals `text` exactly, none when no kind
// matches.
JobGroupType fromDisplayText(const QString& text);
// "JobGroupType." followed by the value's name.
QString toString(JobGroupType type);
// True for the kinds whose rows show bytes, speed and progress.
bool showProgress(const QString& displayText);

}  // namespace job_group_type
