#include "controller/mount_controller.h"

#include "controller/api.h"
#include "util/provider.h"

MountController& MountController::instance()
{
    return Provider<MountController>::instance();
}

QCoro::Task<void> MountController::init()
{
    co_await fetchMountOptions();
}

QCoro::Task<void> MountController::fetchMountOptions()
{
    const QJsonObject answer = co_await API::fetchMountOptions();
    if (answer.isEmpty())
        co_return;
    // Read before storing: a set that does not read leaves the old one.
    MountOptions options = MountOptions::fromJson(answer);
    // The controller may have been reset by a test while the request ran.
    if (Provider<MountController>::exists())
        instance()._mountOptions = std::move(options);
}
