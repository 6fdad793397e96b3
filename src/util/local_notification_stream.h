#pragma once

#include <QObject>
#include <QString>

// One answer of the notification service: a click on a notification's
// button (actionId "syncDetails" with the notification's payload) or on the
// notification itself (no actionId).
struct NotificationResponse {
    int notificationId = 0;
    QString actionId;
    QString payload;
    QString input;
    bool operator==(const NotificationResponse&) const = default;
};

// Broadcasts every response of the notification service to its listeners
// (the main page).
class NotificationResponseStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void add(const NotificationResponse& response) { Q_EMIT added(response); }

Q_SIGNALS:
    void added(const NotificationResponse& response);
};
