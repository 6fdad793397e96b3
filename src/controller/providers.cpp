/*
 * Loads the backend list from the daemon's config/providers call into the shared Providers object.
 * A flag keeps fetches from overlapping, and any failure leaves the old list in place.
 */
#include "controller/providers.h"

#include <QJsonArray>

#include "controller/api.h"
#include "model/json_field.h"
#include "util/dprint.h"
#include "util/provider.h"

Providers& Providers::instance()
{
    return Provider<Providers>::instance();
}

QCoro::Task<void> Providers::init()
{
    co_await fetchProviders();
}

QCoro::Task<void> Providers::fetchProviders()
{
    if (isFetching)
        co_return;
    isFetching = true;
    RcCallOptions options;
    // The daemon is given no limit on how long it may take before answering.
    options.limitHeaderWait = false;
    const RcReply reply = co_await API::call(QStringLiteral("config/providers"), RcBody{}, options);
    // A test may have dropped this instance while the request ran.
    if (!Provider<Providers>::exists())
        co_return;
    // Looked up again after the wait rather than through `this`, so the result lands in whichever
    // instance exists now.
    Providers& self = instance();
    if (reply.isFailed()) {
        dprint::appLogDebug(QStringLiteral("Failed to fetch providers. Status Code: ")
                            + QString::number(reply.statusCode));
    } else if (reply.isException()) {
        dprint::appLogDebug(QStringLiteral("fetchProviders - Error: ") + reply.error);
    } else {
        // A malformed entry throws from the json_field helpers. `items` replaces the list only
        // after every entry has parsed, so a bad reply leaves the previous list whole.
        try {
            QList<ProviderItem> items;
            const QJsonArray list =
                json_field::toArray(reply.object().value(QStringLiteral("providers")),
                                    QStringLiteral("providers"));
            for (const QJsonValue& entry : list)
                items.append(ProviderItem::fromJson(
                    json_field::toObject(entry, QStringLiteral("providers"))));
            self.providers = std::move(items);
        } catch (const std::exception& e) {
            dprint::appLogDebug(QStringLiteral("fetchProviders - Error: ")
                                + QString::fromUtf8(e.what()));
        }
    }
    // Reached after success, failed replies and parse errors alike, so the next fetch is not
    // blocked.
    self.isFetching = false;
}
