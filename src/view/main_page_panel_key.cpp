/*
 * Binds a panel's handle to an owning QObject. The guarded owner pointer decides on every read
 * whether the stored handle is still returned.
 */
#include "view/main_page_panel_key.h"

void ExplorerPanelKey::attach(QObject* owner, ExplorerPanelHandle* handle)
{
    _owner = owner;
    // A null owner also stores a null handle, so the key stays empty.
    _handle = owner ? handle : nullptr;
}

void ExplorerPanelKey::detach(const QObject* owner)
{
    if (_owner == owner) {
        _owner = nullptr;
        _handle = nullptr;
    }
}

ExplorerPanelHandle* ExplorerPanelKey::currentState() const
{
    return _owner ? _handle : nullptr;
}
