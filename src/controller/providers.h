#pragma once

#include <QList>

#include <QCoro/QCoroTask>

#include "model/provider_item.h"

// The backends the selected daemon knows, with their options (rc
// config/providers), fetched again at every selection. Screens work on
// copies (ProviderItem::copy) so one form's values never reach the next.
class Providers {
public:
    static Providers& instance();

    QCoro::Task<void> init();
    // Returns at once, changing nothing, while a fetch runs. A failed fetch
    // keeps the previous list.
    QCoro::Task<void> fetchProviders();

    QList<ProviderItem> providers;
    bool isFetching = false;
};
