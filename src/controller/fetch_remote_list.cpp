/*
 * Keeps the selected daemon's remote list and answers lookups on it. fetchAllRemoteDetails marks
 * the state loading and runs loadOnce, which lists the names and then starts one config/get per
 * name together. It loads again while the selection changes underneath, then sorts, publishes
 * success and starts a filesystem-info fetch per item. Concurrent callers poll until the state
 * leaves loading. The lookup methods read only the last successful list, so during a load or after
 * an error they answer from the old one.
 */
#include "controller/fetch_remote_list.h"

#include <QPointer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/mount_controller.h"
#include "controller/providers.h"
#include "model/json_field.h"
#include "util/dprint.h"
#include "util/rclone_path.h"

namespace {

// Shared by every waiting caller; setPollInterval changes it for all later sleeps.
std::chrono::milliseconds gPollInterval{100};

// The type comparison ignores case, so "Alias" counts too. Sorting uses this, while getRemoteType
// and resolveRemoteItem compare with "alias" exactly.
bool isAlias(const RemoteItem& item)
{
    return item.remoteType.toLower() == QLatin1String("alias");
}

// Identifies the daemon and account a load talks to.
QString selectionKey()
{
    // The newline joins url and credential, so two selections differ when either part differs.
    const RcTarget target = RcTarget::selected();
    return target.serverUrl + QLatin1Char('\n') + target.credential;
}

QString optionText(const RemoteItem& item, const QString& key)
{
    // A missing option or a non-string value, such as a JSON boolean, gives an empty string.
    const auto value = item.getOption(key);
    return value && value->isString() ? value->toString() : QString();
}

}  // namespace

QString toString(RemoteListState state)
{
    switch (state) {
    case RemoteListState::initial:
        return QStringLiteral("RemoteListState.initial");
    case RemoteListState::loading:
        return QStringLiteral("RemoteListState.loading");
    case RemoteListState::success:
        return QStringLiteral("RemoteListState.success");
    case RemoteListState::error:
        return QStringLiteral("RemoteListState.error");
    }
    // Reached only for a value outside the enum, and gives a null string.
    return {};
}

FetchRemoteList& FetchRemoteList::instance()
{
    return Provider<FetchRemoteList>::instance();
}

void FetchRemoteList::installServices()
{
    // The hooks capture nothing and look up each instance() when they are called.
    ConnectionController::instance().setSelectionServices({
        .fetchAllRemoteDetails = [] { return FetchRemoteList::instance().fetchAllRemoteDetails(); },
        .initProviders = [] { Providers::instance().init(); },
        .initMountController =
            [] {
                // The immediately invoked coroutine runs to its first suspension and then returns.
                // The hook does not wait for it, and any exception from MountController::init is
                // only logged.
                [](void) -> QCoro::Task<void> {
                    try {
                        co_await MountController::instance().init();
                    } catch (const std::exception& e) {
                        dprint::appLogError(QStringLiteral("initMountController - Error: ")
                                            + QString::fromUtf8(e.what()));
                    }
                }();
            },
    });
    API::setDropboxBusinessCheck(
        [](const QString& name) { return FetchRemoteList::instance().isDropboxBusiness(name); });
}

void FetchRemoteList::setPollInterval(std::chrono::milliseconds interval)
{
    gPollInterval = interval;
}

void FetchRemoteList::_setState(RemoteListState state)
{
    // A repeated loading still notifies; any other repeated state is dropped without a signal.
    if (state == _state && state != RemoteListState::loading)
        return;
    _state = state;
    Q_EMIT changed();
}

QCoro::Task<bool> FetchRemoteList::fetchAllRemoteDetails()
{
    // The QPointer turns null if the object is destroyed while the coroutine is suspended; every
    // check after a suspension relies on it.
    QPointer<FetchRemoteList> self(this);
    // A second caller starts no load of its own. It sleeps gPollInterval at a time until the
    // running load ends, then reports true only for success. With 100 ms, a load ending after 250
    // ms is seen on the third look, about 300 ms in.
    if (_state == RemoteListState::loading) {
        while (self && self->_state == RemoteListState::loading)
            co_await QCoro::sleepFor(gPollInterval);
        co_return self && self->_state == RemoteListState::success;
    }
    _setState(RemoteListState::loading);

    std::optional<QList<std::shared_ptr<RemoteItem>>> items;
    while (true) {
        // The key is taken before the load so that a switch to another daemon or account during
        // the awaits is noticed. The old answer is then dropped and the loop loads again.
        const QString key = selectionKey();
        items = co_await loadOnce();
        if (!self)
            co_return false;
        if (key == selectionKey())
            break;
        dprint::appLogDebug(
            QStringLiteral("fetchAllRemoteDetails: the selection changed, loading again"));
    }

    // Only a failed name listing gives no list, and _remoteItems keeps its previous contents.
    if (!items) {
        _setState(RemoteListState::error);
        co_return false;
    }
    _remoteItems = std::move(*items);
    sortRemoteItems(_remoteItems);
    _setState(RemoteListState::success);
    // Runs after success is published, so watchers see the list while per-item features are still
    // being fetched.
    fetchAllRemoteFeatures(_remoteItems);
    co_return true;
}

QCoro::Task<std::optional<QList<std::shared_ptr<RemoteItem>>>> FetchRemoteList::loadOnce()
{
    QStringList names;
    try {
        // Any exception here ends this attempt with nullopt, which the caller turns into the error
        // state.
        names = co_await API::fetchRemoteNames();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("fetchAllRemoteDetails - Error: ")
                            + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    // Tasks start at once, so the config/get requests run side by side.
    std::vector<QCoro::Task<QJsonObject>> requests;
    requests.reserve(names.size());
    for (const QString& name : names)
        requests.push_back(API::fetchRemoteDetails(name));
    QList<std::shared_ptr<RemoteItem>> items;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Awaited in name order, so results keep the daemon's order until sorting. The other
        // requests are already running meanwhile.
        const QJsonObject details = co_await std::move(requests[size_t(i)]);
        try {
            // A null item (no remoteName) is dropped silently; a thrown type error drops only that
            // remote and is logged.
            if (auto item = createRemoteItem(names.at(i), details))
                items.append(std::move(item));
        } catch (const std::exception& e) {
            dprint::appLogError(QStringLiteral("Skipped the remote ") + names.at(i)
                                + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
    co_return items;
}

void FetchRemoteList::fetchAllRemoteFeatures(const QList<std::shared_ptr<RemoteItem>>& items)
{
    for (const auto& item : items)
        RemoteItem::fetchFsInfo(item);
}

std::shared_ptr<RemoteItem> FetchRemoteList::createRemoteItem(const QString& name,
                                                              const QJsonObject& details)
{
    Q_UNUSED(name);
    // The item's name comes from the "remoteName" member, not from the name argument.
    const auto remoteName = json_field::optText(details, QStringLiteral("remoteName"));
    const auto type = json_field::optText(details, QStringLiteral("type"));
    const auto provider = json_field::optText(details, QStringLiteral("provider"));
    // An absent or empty remoteName yields null. A missing type becomes "unknown" and a missing
    // provider an empty string; the whole answer is kept as options.
    if (!remoteName || remoteName->isEmpty())
        return nullptr;
    return std::make_shared<RemoteItem>(
        *remoteName, type.value_or(QStringLiteral("unknown")),
        RemoteItem::Args{.options = details, .provider = provider.value_or(QString())});
}

void FetchRemoteList::sortRemoteItems(QList<std::shared_ptr<RemoteItem>>& items)
{
    // Aliases come before the others, then order is by name in QString's code-unit order, so
    // uppercase precedes lowercase. Example: drive "b", alias "c" and alias "A" sort to A, c, b.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        const bool aliasA = isAlias(*a);
        const bool aliasB = isAlias(*b);
        if (aliasA != aliasB)
            return aliasA;
        return a->remoteName < b->remoteName;
    });
}

std::shared_ptr<RemoteItem> FetchRemoteList::getRemoteItem(const std::optional<QString>& name) const
{
    if (!name || name->isEmpty())
        return nullptr;
    // Exactly one trailing colon is dropped: "gdrive:" finds "gdrive", while "x::" looks for "x:".
    // The search is linear and the first match wins.
    QString bare = *name;
    if (bare.endsWith(QLatin1Char(':')))
        bare.chop(1);
    for (const auto& item : _remoteItems)
        if (item->remoteName == bare)
            return item;
    return nullptr;
}

std::optional<QString> FetchRemoteList::getRemoteType(const QString& name) const
{
    const auto item = getRemoteItem(name);
    if (!item)
        return std::nullopt;
    // A non-alias returns its own type. For an alias the target's type is returned without
    // following it further, so an alias of an alias reports "alias".
    if (item->remoteType != QLatin1String("alias"))
        return item->remoteType;
    const auto remote = item->getOption(QStringLiteral("remote"));
    if (!remote || !remote->isString())
        return std::nullopt;
    const QString fs = rclone_path::getFsAndPath(remote->toString()).first;
    // A target starting with "/", or a three-character drive root such as "C:/", counts as the
    // local disk.
    if (fs.startsWith(QLatin1Char('/'))
        || (fs.size() == 3 && fs.at(1) == QLatin1Char(':') && fs.at(2) == QLatin1Char('/')))
        return QStringLiteral("local");
    // getRemoteItem drops a trailing colon of fs, so "gdrive:" finds gdrive; an unknown target
    // gives nothing.
    if (const auto target = getRemoteItem(fs))
        return target->remoteType;
    return std::nullopt;
}

std::shared_ptr<RemoteItem> FetchRemoteList::resolveRemoteItem(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    auto item = getRemoteItem(name);
    if (!item || item->remoteType != QLatin1String("alias"))
        return item;
    const QString remote = optionText(*item, QStringLiteral("remote"));
    if (remote.isEmpty())
        return nullptr;
    const auto [fs, path] = rclone_path::getFsAndPath(remote);
    // Besides "/" paths, this accepts a drive root with either slash, "C:/" or "C:\". The returned
    // item is new, named by fs, not part of _remoteItems, and carries only the path option.
    if (fs.startsWith(QLatin1Char('/'))
        || (fs.size() == 3 && fs.at(1) == QLatin1Char(':')
            && (fs.at(2) == QLatin1Char('/') || fs.at(2) == QLatin1Char('\\')))) {
        return std::make_shared<RemoteItem>(
            fs, QStringLiteral("local"),
            RemoteItem::Args{.isLocal = true,
                             .options = QJsonObject{{QStringLiteral("path"), path}}});
    }
    // An alias whose target is not in the list gives null.
    return getRemoteItem(fs);
}

bool FetchRemoteList::isDropboxBusiness(const QString& name) const
{
    const auto item = getRemoteItem(name);
    // The type check ignores case. The option must be the string "true", so a JSON boolean true
    // does not count.
    return item && item->remoteType.toLower() == QLatin1String("dropbox")
        && optionText(*item, QStringLiteral("dropbox_business")) == QLatin1String("true");
}
