#pragma once

#include <QList>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "model/remote_item.h"
#include "util/provider.h"

enum class RemoteListState { initial, loading, success, error };

// "RemoteListState.<name>".
QString toString(RemoteListState state);

// The remotes of the selected daemon with a loading state that screens
// watch (changed()). The list is kept sorted: aliases first, then the
// others, each group by name in code-unit order.
class FetchRemoteList : public NotifierBase {
    Q_OBJECT
public:
    FetchRemoteList() = default;
    static FetchRemoteList& instance();

    // Wires the remote list, the backend list and the mount options into
    // the connection selection, and the Dropbox Business check into the rc
    // frame. The composition root calls it once.
    static void installServices();

    // Reloads the list from the selected connection; true when it loaded.
    // A call while a load runs waits for that load and shares its outcome.
    // A load that the selection of another connection overtook is thrown
    // away and started again for the new selection. A daemon that fails or
    // refuses to list its remotes ends in `error` and keeps the old list.
    QCoro::Task<bool> fetchAllRemoteDetails();

    RemoteListState state() const { return _state; }
    QList<std::shared_ptr<RemoteItem>> remoteItemList() const { return _remoteItems; }

    // One trailing ":" of the name is ignored; null for an empty name or
    // when none matches.
    std::shared_ptr<RemoteItem> getRemoteItem(const std::optional<QString>& name) const;
    // The backend type, looking through one alias; nothing when unknown.
    std::optional<QString> getRemoteType(const QString& name) const;
    // The item an alias stands for (a new local item for a local target).
    std::shared_ptr<RemoteItem> resolveRemoteItem(const QString& name) const;
    bool isDropboxBusiness(const QString& name) const;

    // The item for one config/get answer; null without a "remoteName".
    // Throws json_field::JsonTypeError for a member of another type.
    static std::shared_ptr<RemoteItem> createRemoteItem(const QString& name,
                                                        const QJsonObject& details);
    static void sortRemoteItems(QList<std::shared_ptr<RemoteItem>>& items);

    // The pause between two looks of a waiting caller (100 ms).
    static void setPollInterval(std::chrono::milliseconds interval);

private:
    void _setState(RemoteListState state);
    QCoro::Task<std::optional<QList<std::shared_ptr<RemoteItem>>>> loadOnce();
    static void fetchAllRemoteFeatures(const QList<std::shared_ptr<RemoteItem>>& items);

    QList<std::shared_ptr<RemoteItem>> _remoteItems;
    RemoteListState _state = RemoteListState::initial;
};
