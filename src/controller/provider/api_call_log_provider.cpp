/*
 * Keeps the call log as a list that is replaced on each add, and builds the localized error text
 * for the dialog.
 */
#include "controller/provider/api_call_log_provider.h"

#include <QDateTime>

#include "l10n/app_localizations.h"
#include "util/dlg_util.h"

void APICallLogNotifier::addLog(const APICallLog& entry)
{
    // Builds a new list with the entry first: with [B, A] held, adding C publishes [C, B, A].
    QList<APICallLog> entries;
    entries.reserve(_state.size() + 1);
    entries.append(entry);
    entries.append(_state);
    setState(std::move(entries));
}

namespace api_call_log_provider {

APICallLogNotifier& apiCallLogProvider()
{
    return Provider<APICallLogNotifier>::instance();
}

QString apiCallErrorMessage(const QString& eventType, const QString& jobType,
                            OperationStatus status, const QString& details, QObject* context)
{
    return AppLocalizations::of(context).apiCallError(details, eventType, jobType,
                                                      operationStatusText(status));
}

void addAPICallLog(QObject* reference, const QString& eventType, const QString& jobType,
                   OperationStatus status, const QString& details, bool showErrorDialog)
{
    if (!reference)
        return;
    apiCallLogProvider().addLog(
        APICallLog(QDateTime::currentDateTime(), eventType, jobType, status, details));
    // Every status other than success, not only errors, can open the dialog.
    if (showErrorDialog && status != OperationStatus::success)
        dlg_util::showNetworkErrorDialog(reference, apiCallErrorMessage(eventType, jobType, status, details, reference));
}

}  // namespace api_call_log_provider
