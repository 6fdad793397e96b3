#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

#include "db/job.h"

// Carrying saved jobs between installations as a JSON file: a list of the
// jobs' 15-column maps, parents and children alike.
namespace job_util {

// An import file that cannot be read, is no list of job maps, or holds a
// value that is of the wrong type or unsafe.
class JobImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the jobs into the process's private temporary folder, atomically,
// under fileName (default "rclone_jobs_<local time>.json"). The path, or ""
// when nothing was written (a name with a path separator or ".." is
// refused).
QCoro::Task<QString> exportJobsToTempFile(QList<Job> jobs, QString fileName = {});

// Inserts every job of the file with a new id in one transaction (all or
// none): parents first, then children, links moved to the new ids, parents'
// titles made unique with " (n)". The imported jobs; throws JobImportError
// (or the database's error) and then nothing is stored.
QCoro::Task<QList<Job>> importJobsFromFile(QString path);

// A new job from one file entry, every value checked. Throws JobImportError.
Job jobFromEntry(const QJsonObject& entry);

// "rclone_jobs_" + the local time with ":" and "." as "-", "T" as "_".
QString defaultExportFileName(const QDateTime& now);

}  // namespace job_util
