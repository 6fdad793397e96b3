/*
 * Wires the app to the notification service kept by Provider. initNotifications must run first: it
 * connects the service's responded signal to the shared NotificationResponseStream, which is how
 * clicks reach listeners. showNotificationSyncCompleted builds one request from a sync summary and
 * awaits the service's show, using the localized button label once the main page is published.
 */
#include "util/local_notification.h"

#include "l10n/app_localizations.h"
#include "util/main_page_ref.h"
#include "util/provider.h"

namespace local_notification {

NotificationSettings initSettingsWindows()
{
    return NotificationSettings{kAppName, kAppUserModelId, kActivatorGuid, QStringLiteral("talvora")};
}

NotificationSettings initSettingsLinux()
{
    return NotificationSettings{kAppName, {}, {}, QStringLiteral("talvora")};
}

NotificationSettings platformSettings()
{
#if defined(Q_OS_WIN)
    return initSettingsWindows();
#else
    return initSettingsLinux();
#endif
}

LocalNotificationService& notificationPlugin()
{
    return Provider<LocalNotificationService>::instance();
}

NotificationResponseStream& selectNotificationStream()
{
    return Provider<NotificationResponseStream>::instance();
}

bool initNotifications()
{
    LocalNotificationService& service = notificationPlugin();
    // A second call skips the connect, so each response reaches the stream once. initialize then
    // only reports whether the bus connection exists.
    if (service.isInitialized())
        return service.initialize(service.settings());
    QObject::connect(&service, &LocalNotificationService::responded, &selectNotificationStream(),
                     &NotificationResponseStream::add);
    return service.initialize(platformSettings());
}

QString seeDetailsLabel()
{
    if (QObject* ref = main_page::globalRef())
        return AppLocalizations::of(ref).seeDetails();
    return QStringLiteral("See details");
}

QCoro::Task<int> showNotificationSyncCompleted(QString title, QString body, QString line1, QString line2,
                                               QString line3, QString line4, QString payload)
{
    QString text = body;
    // Example: body "Done" and lines a, b, c, d give "Done\na\nb\nc\nd". An empty body adds no
    // separator, but empty lines still add theirs, so only line1 "a" gives "a\n\n\n".
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    text += QStringList{line1, line2, line3, line4}.join(QLatin1Char('\n'));
    NotificationRequest request{title, text, payload, kSyncDetailsAction, seeDetailsLabel()};
    co_return co_await notificationPlugin().show(std::move(request));
}

}  // namespace local_notification
