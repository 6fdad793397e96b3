#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "model/api_call_log.h"
#include "util/provider.h"

// The user-visible log of rc calls of this window process, newest first,
// without a limit (only the user's own actions add entries). Each change
// publishes a new list; a holder of an earlier list never sees it change.
class APICallLogNotifier : public StateNotifier<QList<APICallLog>> {
    Q_OBJECT
public:
    using StateNotifier::StateNotifier;

    void addLog(const APICallLog& entry);
    void clear() { setState({}); }
};

namespace api_call_log_provider {

APICallLogNotifier& apiCallLogProvider();

// Adds an entry stamped with the local time. A null reference (no main page
// yet) drops the entry silently. With showErrorDialog, a failed or exception
// entry opens the network-error dialog (when the setting allows and none is
// open). Returns at once.
void addAPICallLog(QObject* reference, const QString& eventType, const QString& jobType,
                   OperationStatus status, const QString& details, bool showErrorDialog = false);

// The dialog's message for one failed call, in the current language (the
// word ERROR is part of every text, so eventType does not show).
QString apiCallErrorMessage(const QString& eventType, const QString& jobType,
                            OperationStatus status, const QString& details,
                            QObject* context = nullptr);

}  // namespace api_call_log_provider
