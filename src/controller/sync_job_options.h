#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The options of a one-way sync or a bisync, as the job wizard stores them.
// maxAge is an rclone duration ("7d"), maxDepth a whole number of levels and
// maxSize a size in mebibytes, each as text; nothing means not set.
struct SyncJobOptions {
    bool checkSum = false;
    int checkers = 8;
    QStringList excludeRules;
    bool createEmptySrcDirs = false;
    std::optional<QString> maxAge;
    std::optional<QString> maxDepth;
    std::optional<QString> maxSize;
    int multiThreadStreams = 4;
    int retries = 3;
    int transfers = 4;
    // Bisync only.
    bool force = false;
    bool resync = false;
};

// A sync run as an rclone command whose output is returned.
struct SyncCommandOptions : SyncJobOptions {
    // Empty: the daemon's default configuration file.
    QString configPath;
    bool isBisync = false;
    bool dryRun = false;
};
