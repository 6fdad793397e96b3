#pragma once

#include "controller/fetch_remote_list.h"

// Screens watch the remote list through this name; it is the same object
// as FetchRemoteList::instance().
namespace remote_list_provider {

FetchRemoteList& fetchRemoteListProvider();

}  // namespace remote_list_provider
