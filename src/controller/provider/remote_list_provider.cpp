/*
 * Hands out the program-wide FetchRemoteList object under the provider name screens use.
 */
#include "controller/provider/remote_list_provider.h"

namespace remote_list_provider {

FetchRemoteList& fetchRemoteListProvider()
{
    return FetchRemoteList::instance();
}

}  // namespace remote_list_provider
