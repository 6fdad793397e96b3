#include "util/provider.h"

#include <vector>

namespace provider {

namespace {
std::vector<std::function<void()>>& resets()
{
    static std::vector<std::function<void()>> list;
    return list;
}
}  // namespace

void registerReset(std::function<void()> reset)
{
    resets().push_back(std::move(reset));
}

void resetAll()
{
    // Taken out first: a destructor may create or reset another provider.
    auto list = std::move(resets());
    resets().clear();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)();
}

}  // namespace provider
