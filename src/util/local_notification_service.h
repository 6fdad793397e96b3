#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "util/local_notification_stream.h"

// Identity the desktop shows for our notifications.
struct NotificationSettings {
    QString appName;
    QString appUserModelId;
    QString activatorGuid;
    // The desktop entry's base name ("talvora" for talvora.desktop).
    QString desktopEntry;
};

// One notification to show. The body is plain text; it is escaped here
// when the desktop renders markup.
struct NotificationRequest {
    QString title;
    QString body;
    QString payload;
    // One button: its action id and label; none when the id is empty.
    QString actionId;
    QString actionLabel;
};

// The desktop's notification service: org.freedesktop.Notifications on the
// session bus. Where no such service answers, the registered fallback (the
// tray's balloon) shows the notification instead.
class LocalNotificationService : public QObject {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

    // Shows a title and a body; returns false when it could not.
    using Fallback = std::function<bool(const QString& title, const QString& body)>;

    LocalNotificationService();
    ~LocalNotificationService() override;

    // Connects to the session bus; repeated calls keep the first settings.
    // False when there is no session bus (notifications then go to the
    // fallback).
    bool initialize(const NotificationSettings& settings);
    bool isInitialized() const { return _initialized; }
    const NotificationSettings& settings() const { return _settings; }

    void setFallback(Fallback fallback) { _fallback = std::move(fallback); }
    // The fallback's notification was clicked: answers like the button.
    void reportFallbackClick();

    // Shows one notification; completes with its id (a counter of this
    // process, one per notification) once the service or the fallback took
    // it. Throws std::runtime_error when neither could.
    QCoro::Task<int> show(NotificationRequest request);

    // The desktop's capabilities (read once).
    QCoro::Task<QStringList> capabilities();

Q_SIGNALS:
    void responded(const NotificationResponse& response);

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString& actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    QString iconPath();

    struct Shown {
        int id = 0;
        QString payload;
        QString actionId;
    };

    bool _initialized = false;
    NotificationSettings _settings;
    QString _connectionName;
    std::optional<QDBusConnection> _bus;
    std::optional<QStringList> _capabilities;
    QHash<uint, Shown> _shown;  // by the service's id
    std::optional<Shown> _lastFallback;
    Fallback _fallback;
    int _nextId = 1;
    QString _iconPath;
};
