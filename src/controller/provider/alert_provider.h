#pragma once

#include <QString>
#include <QStringList>

#include "util/provider.h"

// A pending notice raised by background work; the main page shows it in a
// dialog and clears it.
struct AlertState {
    QString message;  // may hold ANSI colour escapes
    bool show = false;
    bool operator==(const AlertState&) const = default;
};

// Holds the alert on show and the ones raised after it. An alert raised while
// another waits to be shown is queued behind it, so none is lost; clearing
// the shown one brings the next forward.
class AlertNotifier : public StateNotifier<AlertState> {
    Q_OBJECT
public:
    AlertNotifier() = default;

    void showAlert(const QString& message);
    // Every watcher is notified, also when nothing was pending.
    void clearAlert();

    // Alerts waiting behind the one on show, oldest first.
    const QStringList& queued() const { return _queued; }

private:
    QStringList _queued;
};

namespace alert_provider {
AlertNotifier& globalAlertProvider();
}  // namespace alert_provider
