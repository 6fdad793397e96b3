/*
 * Hands out the one shared CompareRetrievingNotifier kept by Provider.
 */
#include "controller/provider/compare_retrieving_provider.h"

namespace compare_retrieving_provider {

CompareRetrievingNotifier& compareRetrievingProvider()
{
    return Provider<CompareRetrievingNotifier>::instance();
}

}  // namespace compare_retrieving_provider
