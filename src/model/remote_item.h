#pragma once

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "model/remote_fs_info.h"

// One configured remote of the selected daemon, or one root of its local
// disk shown like a remote. Only fsInfo changes after construction.
//
// Equality and hashing look at remoteName, remoteType, path, isLocal and
// provider; the display name, the configuration and the icon take no part.
class RemoteItem {
public:
    struct Args {
        std::optional<QString> displayName;
        bool isLocal = false;
        // The whole configuration as config/get gives it: parameters and
        // credentials. Never logged.
        std::optional<QJsonObject> options;
        QString path;
        std::optional<QString> provider;
    };

    RemoteItem(QString remoteName, QString remoteType);
    RemoteItem(QString remoteName, QString remoteType, Args args);

    QString remoteName;
    QString remoteType;
    bool isLocal = false;
    QString path;
    std::optional<QString> provider;
    std::optional<QJsonObject> options;
    std::optional<QString> displayName;
    // 30 logical pixels square.
    QImage icon;
    std::optional<RemoteFsInfo> fsInfo;

    // Nothing when the configuration is absent or has no such key.
    std::optional<QJsonValue> getOption(const QString& key) const;

    // Asks the daemon once; a failed request leaves fsInfo absent so a
    // later call tries again. Takes the item by owner so it may be dropped
    // by everybody else while the request runs.
    static QCoro::Task<void> fetchFsInfo(std::shared_ptr<RemoteItem> item);

    // The "PublicLink" feature; nothing when it is unknown.
    std::optional<bool> getFeature() const;
    QStringList getHashes() const;

    // The icon asset's file name (below the remote icon folder) that this
    // remote shows.
    QString iconAssetName() const;
    QImage getIconImage(int size) const;
    static QImage getLocalIconImage(int size);
    // 20 by 20 pixels: the type's icon, or the local one for an unknown type.
    static QImage getIcon(const QString& type);

    // Backend type (lower case) and S3/Koofr sub-provider (exact spelling)
    // to asset file name.
    static const QHash<QString, QString>& typeIcons();
    static const QHash<QString, QString>& providerIcons();
    // The resource path of an asset file name.
    static QString iconResourcePath(const QString& assetName);

    bool operator==(const RemoteItem& other) const;
    QString toString() const;
};

size_t qHash(const RemoteItem& item, size_t seed = 0);
