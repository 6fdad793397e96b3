/*
 * Maps each JobGroupType to its display text and back, gives its enumerator-style name, and
 * decides from the display text which kinds show progress.
 */
#include "model/job_group_type.h"

namespace job_group_type {

QString displayText(JobGroupType type)
{
    switch (type) {
    case JobGroupType::none: return QStringLiteral("None");
    case JobGroupType::copy: return QStringLiteral("Copy");
    case JobGroupType::move: return QStringLiteral("Move");
    case JobGroupType::download: return QStringLiteral("Download");
    case JobGroupType::delete_: return QStringLiteral("Delete");
    case JobGroupType::sync: return QStringLiteral("Sync");
    case JobGroupType::newFolder: return QStringLiteral("New Folder");
    case JobGroupType::rename: return QStringLiteral("Rename");
    case JobGroupType::upload: return QStringLiteral("Upload");
    }
    // Reached only for a value outside the enumeration, which gives an empty text.
    return {};
}

JobGroupType fromDisplayText(const QString& text)
{
    // The comparison is exact and case-sensitive, so "copy" gives none, just as "None" and any
    // unknown text do.
    for (JobGroupType type : kAll) {
        if (displayText(type) == text)
            return type;
    }
    return JobGroupType::none;
}

QString toString(JobGroupType type)
{
    // The array is indexed by the enumerator's integer value, so its order must follow the
    // enumeration; delete_ prints as "delete".
    static const char* const kNames[] = {"none",   "copy",      "move",   "download", "delete",
                                         "sync",   "newFolder", "rename", "upload"};
    return QStringLiteral("JobGroupType.") + QLatin1String(kNames[int(type)]);
}

// This takes the display text, so these literals must stay equal to what displayText returns.
bool showProgress(const QString& displayText)
{
    return displayText == QLatin1String("Copy") || displayText == QLatin1String("Move")
           || displayText == QLatin1String("Download") || displayText == QLatin1String("Upload")
           || displayText == QLatin1String("Sync");
}

}  // namespace job_group_type
