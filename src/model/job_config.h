#pragma once

#include <QString>
#include <QStringList>

#include "controller/sync_job_options.h"
#include "controller/task_schedule.h"

// The options and schedule of one saved sync job, as the JSON object kept in
// Job::configJson. Every reader (runs, dry runs, the scheduler, the wizard,
// import) goes through fromJson and every writer through toJson, so the keys,
// their order and their defaults live here only. The schedule fields are the
// TaskSchedule part, so the scheduler takes them without copying field by
// field.
struct JobConfig : TaskSchedule {
    QString source;
    QString sourcePath;
    QString target;
    QString targetPath;
    int syncDirection = 0;  // 0 one-way, 1 bisync
    bool createEmptyDir = true;
    int transfers = 4;
    int multiThreadStreams = 4;
    int numEqualityCheckers = 8;
    bool resyncEnabled = false;
    bool checkSumEnabled = false;
    bool forceSync = false;
    int retries = 3;
    QString maxSize;
    bool maxSizeEnabled = false;
    QString maxAge;
    bool maxAgeEnabled = false;
    QString maxDepth;
    bool maxDepthEnabled = false;
    QStringList excludeRules;
    QStringList excludeRulesEnabled;

    bool operator==(const JobConfig&) const = default;

    // A new job's document: the defaults, with the default-checked patterns
    // of the exclusion catalogue enabled.
    static JobConfig newJob();

    // Reads a document: absent or null keys take their defaults. Throws
    // json_field::JsonTypeError when the text is not a JSON object or a key
    // holds a value of another JSON type (an integer key holding a fraction
    // counts as another type).
    static JobConfig fromJson(const QString& text);

    // The 27 keys in their fixed order, compact. Source and target are null
    // when empty.
    QString toJson() const;

    // What a run passes to rclone: the limits only when enabled (the size
    // limit in mebibytes gains "M"), resync when enabled or asked for.
    SyncJobOptions toSyncOptions(bool bisync, bool withResync = false) const;

    // The text with every space removed, as schedule fields are stored.
    static QString compactField(const QString& text);
};
