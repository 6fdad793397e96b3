#pragma once

#include <QObject>

#include <array>
#include <functional>

#include "view/main_page_panel_key.h"

// Process-wide values that the main page publishes for the other screens.
namespace main_page {

inline constexpr int kPanelKeyCount = 3;

// The number of explorer panels shown, 1 or 2; kept equal to the page's own
// count. 2 before the page has read the stored count.
int globalPanelCount();
void setGlobalPanelCount(int count);

// Keys 0 and 1 belong to the first and second panel; key 2 is never given to
// a panel, so its state is always null.
std::array<ExplorerPanelKey, kPanelKeyCount>& explorerPanelKeys();

// The main window's dialog context (the shown main page, null before).
QObject* scaffoldKey();

// Held modifier keys, written only by the page's keyboard handler.
extern bool isCtrlKeyHeld;
extern bool isShiftKeyHeld;

// Where the keyboard handler reports the modifier and clipboard keys. The
// explorer's clipboard and modifier-key state wire themselves in here; unset
// entries are skipped (the two flags above are written regardless).
struct KeyTargets {
    std::function<void(bool)> setCtrlKeyDown;
    std::function<void(bool)> setShiftKeyDown;
    // The held-key states as the explorer sees them; the flags above when
    // unset. The command key is never set by the handler.
    std::function<bool()> ctrlKeyDown;
    std::function<bool()> cmdKeyDown;
    std::function<void()> resetClipboardKeys;
    std::function<void()> setCopyPressed;
    std::function<void()> setCutPressed;
    std::function<void()> setPastePressed;
    // Empties the explorer's in-app clipboard.
    std::function<void()> clearClipboard;
};
KeyTargets& keyTargets();

// Tests start from fresh process values.
void resetGlobalsForTests();

}  // namespace main_page
