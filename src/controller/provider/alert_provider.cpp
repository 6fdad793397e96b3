#include "controller/provider/alert_provider.h"

void AlertNotifier::showAlert(const QString& message)
{
    if (_state.show) {
        // The shown state stays as it is: a rebuild now would show the
        // pending alert twice.
        _queued.append(message);
        return;
    }
    setState(AlertState{message, true});
}

void AlertNotifier::clearAlert()
{
    if (!_queued.isEmpty()) {
        setState(AlertState{_queued.takeFirst(), true});
        return;
    }
    setState(AlertState{});
}

namespace alert_provider {

AlertNotifier& globalAlertProvider()
{
    return Provider<AlertNotifier>::instance();
}

}  // namespace alert_provider
