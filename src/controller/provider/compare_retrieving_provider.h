#pragma once

#include <QtGlobal>

#include "util/provider.h"

// Progress of a running folder comparison: the number of entries it expects
// to read, which grows as the sizes of its folders arrive.
class CompareRetrievingNotifier : public StateNotifier<qint64> {
    Q_OBJECT
public:
    using StateNotifier::StateNotifier;

    // Adds to the running total and publishes the new total.
    void addFileCount(qint64 count) { setState(state() + count); }
};

namespace compare_retrieving_provider {

CompareRetrievingNotifier& compareRetrievingProvider();

}  // namespace compare_retrieving_provider
