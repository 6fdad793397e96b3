#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include "util/local_notification_service.h"
#include "util/local_notification_stream.h"

// Desktop notifications of this window process: the sync-completed
// notification with its "See details" button, and the stream on which the
// main page hears the clicks.
namespace local_notification {

inline const QString kAppName = QStringLiteral("Talvora");
inline const QString kAppUserModelId = QStringLiteral("Com.Morvask.Talvora");
inline const QString kActivatorGuid = QStringLiteral("6c1b7e34-2f0a-4d8e-9a51-0d3b8f27c4e9");
inline const QString kSyncDetailsAction = QStringLiteral("syncDetails");

NotificationSettings initSettingsWindows();
NotificationSettings initSettingsLinux();
// The settings of the platform this program runs on.
NotificationSettings platformSettings();

LocalNotificationService& notificationPlugin();
NotificationResponseStream& selectNotificationStream();

// Once per process: initialises the service with the platform's settings and
// adds every response of it to selectNotificationStream(). False when the
// desktop has no notification service (the fallback is used then).
bool initNotifications();

// The button's label: the localized "See details" once the main page exists,
// the English text before.
QString seeDetailsLabel();

// Shows one sync-completed notification: the body, then line1 to line4 on
// lines of their own, and the "See details" button carrying the payload.
// Completes with the notification's id when the service accepted it; a
// failure reaches the caller as std::runtime_error.
QCoro::Task<int> showNotificationSyncCompleted(QString title, QString body, QString line1, QString line2,
                                               QString line3, QString line4, QString payload);

}  // namespace local_notification
