/*
 * Keeps the process-wide main-page values in one lazily built struct, so a single reset restores
 * them all. The first access registers that reset with the provider. The panel-count setter folds
 * any input into 1 or 2, and the reset also clears both held-modifier flags.
 */
#include "view/main_page_globals.h"

#include "util/main_page_ref.h"
#include "util/provider.h"

namespace main_page {

bool isCtrlKeyHeld = false;
bool isShiftKeyHeld = false;

namespace {

struct Globals {
    int panelCount = 2;
    std::array<ExplorerPanelKey, kPanelKeyCount> keys;
    KeyTargets targets;
};

Globals& globals()
{
    static Globals g = [] {
        provider::registerReset([] { resetGlobalsForTests(); });
        return Globals{};
    }();
    return g;
}

}  // namespace

int globalPanelCount() { return globals().panelCount; }

// Any count below 2, including zero and negatives, becomes 1. Anything else becomes 2, so 5 is
// stored as 2.
void setGlobalPanelCount(int count) { globals().panelCount = count < 2 ? 1 : 2; }

std::array<ExplorerPanelKey, kPanelKeyCount>& explorerPanelKeys() { return globals().keys; }

QObject* scaffoldKey() { return scaffoldContext(); }

KeyTargets& keyTargets() { return globals().targets; }

void resetGlobalsForTests()
{
    Globals& g = globals();
    g.panelCount = 2;
    for (ExplorerPanelKey& key : g.keys)
        key = ExplorerPanelKey();
    g.targets = KeyTargets();
    isCtrlKeyHeld = false;
    isShiftKeyHeld = false;
}

}  // namespace main_page
