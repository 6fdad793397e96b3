/*
 * Turns filled-in backend forms into rc config/create, config/update and config/delete requests
 * and reloads the remote list after each one that succeeds. `parameters` picks the changed options
 * that apply to the chosen sub-provider. `postChange` sends the request and sorts the reply into
 * three cases: success; an answered failure, whose "error" text is passed back; or a failure with
 * no answer. `createAlias` builds an alias form from a copy of the loaded alias backend and sends
 * it through `createRemote`.
 */
#include "controller/remote_controller.h"

#include <QJsonDocument>

#include "controller/api.h"
#include "controller/fetch_remote_list.h"
#include "controller/providers.h"
#include "util/dprint.h"
#include "util/provider.h"
#include "util/usage_data_collector.h"

namespace {

// Splits a comma list such as "AWS, Minio" into "AWS" and "Minio". An empty string gives one empty
// name.
QStringList providerNames(const QString& list)
{
    QStringList names = list.split(QLatin1Char(','));
    for (QString& name : names)
        name = name.trimmed();
    return names;
}

// Reads rclone's "error" field from the raw body. A body that is not a JSON object, or a field
// that is not a string, gives an empty string.
QString errorOf(const RcReply& reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    if (!doc.isObject())
        return {};
    const QJsonValue error = doc.object().value(QStringLiteral("error"));
    return error.isString() ? error.toString() : QString();
}

// The shared steps of config/create and config/update.
struct ChangeTexts {
    QString endpoint;
    QString successLine;  // empty: none
    QString failedLine;
    QString errorLine;
};

// On success, all remote details are reloaded before true is returned, so callers see the new
// list. A failure that got an answer logs the status and appends rclone's error text. A failure
// with no answer logs and appends the reply's error text.
QCoro::Task<bool> postChange(RcBody body, ChangeTexts texts, QString* errorBuffer)
{
    RcCallOptions options;
    // A backend that signs in through the browser answers only when the
    // sign-in ends or is cancelled.
    options.limitHeaderWait = false;
    // Accepts a reply body that is not a JSON object.
    options.requireObject = false;
    const RcReply reply = co_await API::call(texts.endpoint, std::move(body), options);
    // A 200 with no network error counts as success even where `isSuccess()` does not hold.
    if (reply.isSuccess() || (reply.statusCode == 200 && reply.networkError == QNetworkReply::NoError)) {
        if (!texts.successLine.isEmpty())
            dprint::appLogDebug(texts.successLine);
        co_await FetchRemoteList::instance().fetchAllRemoteDetails();
        co_return true;
    }
    if (reply.responded()) {
        dprint::appLogDebug(texts.failedLine + QString::number(reply.statusCode));
        const QString error = errorOf(reply);
        if (errorBuffer && !error.isEmpty())
            errorBuffer->append(error);
        co_return false;
    }
    dprint::appLogDebug(texts.errorLine + reply.error);
    if (errorBuffer)
        errorBuffer->append(reply.error);
    co_return false;
}

}  // namespace

RemoteController& RemoteController::instance()
{
    return Provider<RemoteController>::instance();
}

QString RemoteController::selectedProvider(const ProviderItem& provider)
{
    const Option* option = provider.option(QStringLiteral("provider"));
    return option ? option->valueController : QString();
}

// An option whose provider filter starts with "!" applies to every sub-provider not listed after
// it. With filter "!AWS,Ceph" and Minio selected, a changed option is sent; with AWS selected, it
// is skipped. Other filters list the sub-providers they apply to, and an empty filter means all of
// them.
QJsonObject RemoteController::parameters(const ProviderItem& provider,
                                         const QString& selectedProvider)
{
    QJsonObject parameters;
    for (const Option& option : provider.options) {
        const QString filter = option.provider.value_or(QString());
        if (filter.startsWith(QLatin1Char('!'))) {
            // A negated option is sent even when its value is empty, unlike options in the branch
            // below.
            if (providerNames(filter.mid(1)).contains(selectedProvider) || !option.isChanged)
                continue;
            parameters.insert(option.name, option.valueController.trimmed());
            continue;
        }
        if (!filter.isEmpty() && !providerNames(filter).contains(selectedProvider))
            continue;
        // Emptiness is judged before trimming: blanks the user typed are a
        // deliberate (empty) value.
        if (option.valueController.isEmpty() || !option.isChanged)
            continue;
        parameters.insert(option.name, option.valueController.trimmed());
    }
    return parameters;
}

QCoro::Task<bool> RemoteController::createRemote(QString name, ProviderItem provider,
                                                 QString* errorBuffer)
{
    RcBody body{{QStringLiteral("name"), name},
                {QStringLiteral("type"), provider.name},
                {QStringLiteral("parameters"), parameters(provider, selectedProvider(provider))}};
    ChangeTexts texts{QStringLiteral("config/create"), QString(),
                      QStringLiteral("Failed to create new remote. Status Code: "),
                      QStringLiteral("Error during remote creation: ")};
    co_return co_await postChange(std::move(body), std::move(texts), errorBuffer);
}

QCoro::Task<bool> RemoteController::updateRemote(QString name, ProviderItem provider,
                                                 QString* errorBuffer)
{
    RcBody body{{QStringLiteral("name"), name},
                {QStringLiteral("parameters"), parameters(provider, selectedProvider(provider))}};
    ChangeTexts texts{QStringLiteral("config/update"), QStringLiteral("Remote edited successfully"),
                      QStringLiteral("Failed to edit remote. Status Code: "),
                      QStringLiteral("Error during remote edit: ")};
    co_return co_await postChange(std::move(body), std::move(texts), errorBuffer);
}

QCoro::Task<bool> RemoteController::deleteRemote(QString name)
{
    RcBody body{{QStringLiteral("name"), name}};
    ChangeTexts texts{QStringLiteral("config/delete"), QStringLiteral("Remote delete successfully"),
                      QStringLiteral("Failed to delete remote. Status Code: "),
                      QStringLiteral("Error during remote delete: ")};
    co_return co_await postChange(std::move(body), std::move(texts), nullptr);
}

bool RemoteController::remoteNameExists(const QString& name) const
{
    const auto items = FetchRemoteList::instance().remoteItemList();
    return std::any_of(items.begin(), items.end(),
                       [&name](const auto& item) { return item->remoteName == name; });
}

QCoro::Task<bool> RemoteController::createAlias(QString aliasName, QString path, QString remote)
{
    // Blanks become underscores before the duplicate check, so "My Docs" is checked as "My_Docs".
    const QString name = QString(aliasName).replace(QLatin1Char(' '), QLatin1Char('_'));
    if (remoteNameExists(name))
        co_return false;
    const QString backend = QStringLiteral("alias");
    std::optional<ProviderItem> alias;
    for (const ProviderItem& item : Providers::instance().providers) {
        if (item.name == backend) {
            // A copy, so setting the remote option leaves the shared provider list unchanged.
            alias = ProviderItem::copy(item);
            break;
        }
    }
    if (!alias) {
        dprint::appLogDebug(QStringLiteral("Provider for alias '") + backend
                            + QStringLiteral("' not found."));
        co_return false;
    }
    Option* target = alias->option(QStringLiteral("remote"));
    if (!target) {
        dprint::appLogDebug(
            QStringLiteral("Create alias - An error occurred: the alias backend has no remote option"));
        co_return false;
    }
    // Local roots and remotes given with a trailing slash are joined directly, so remote "/" and
    // path "home" give "/home". Dropbox Business remotes get ":/" before the path and others get
    // ":", so remote "r" and path "docs" give "r:docs".
    if (remote.isEmpty() || remote.endsWith(QLatin1Char('/')))
        target->valueController = remote + path;
    else if (FetchRemoteList::instance().isDropboxBusiness(remote))
        target->valueController = remote + QStringLiteral(":/") + path;
    else
        target->valueController = remote + QLatin1Char(':') + path;
    // Marked changed; otherwise `parameters()` would leave the option out of the request.
    target->isChanged = true;

    const bool created = co_await createRemote(name, std::move(*alias));
    // Logged whether or not the creation succeeded, with only the backend name attached.
    UsageDataCollector::instance().logEvent(QStringLiteral("explorer_view_create_alias"),
                                            QVariantMap{{QStringLiteral("remote"), backend}});
    co_return created;
}
