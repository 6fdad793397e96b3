#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace run_as_admin {

// Runs rclone's "selfupdate" with elevated rights and returns its exit code;
// -2 when it cannot be started. On Linux rclone comes from the package
// manager, so there is no self-update to run and the answer is always -2.
QCoro::Task<int> runCommandAsAdminWinAsync(const QString& rclonePath);

}  // namespace run_as_admin
