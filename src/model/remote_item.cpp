/*
 * Models one remote with its type, options and optional S3 or Koofr provider, and draws its icon
 * from bundled SVG assets. iconAssetName picks the asset from typeIcons and, for S3 and Koofr,
 * from providerIcons; renderAsset then draws it into a cached square image. fsInfo starts empty
 * and is filled later by fetchFsInfo; getFeature and getHashes read it and report nothing until
 * then. Equality and qHash use the same five fields, so items that compare equal hash alike.
 */
#include "model/remote_item.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

#include "controller/api.h"
#include "model/json_field.h"

// Q_INIT_RESOURCE must be used outside any namespace, which is why this wrapper sits outside the
// anonymous namespace.
static void initRemoteIcons() { Q_INIT_RESOURCE(remote_icons); }

namespace {

// Key of the fallback icon in typeIcons.
const QString kLocalType = QStringLiteral("local");

QImage renderAsset(const QString& assetName, int size)
{
    // Empty names and non-positive sizes give a null image, and that image is not cached.
    if (assetName.isEmpty() || size <= 0)
        return {};
    initRemoteIcons();
    // Every RemoteItem draws its icon when it is built; a remote list load
    // builds many, so each asset is drawn once per size.
    static QHash<QPair<QString, int>, QImage> cache;
    // The key holds the logical size, so size 30 and size 20 of one asset are cached separately.
    const auto key = qMakePair(assetName, size);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return it.value();

    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Physical pixels: size 30 at ratio 1.5 gives 45, and the result is never below 1.
    const int pixels = qMax(1, qRound(size * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(RemoteItem::iconResourcePath(assetName));
    // An asset that fails to load leaves the image transparent, and that blank image is cached as
    // well.
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fit inside the square, keeping the picture's proportions.
        QSizeF drawn = renderer.defaultSize();
        drawn.scale(pixels, pixels, Qt::KeepAspectRatio);
        // Centring: a 2:1 picture in a 45-pixel square is drawn 45 × 22.5, starting 11.25 pixels
        // down.
        const QRectF target((pixels - drawn.width()) / 2, (pixels - drawn.height()) / 2,
                            drawn.width(), drawn.height());
        renderer.render(&painter, target);
    }
    // Setting the ratio makes the 45-pixel image lay out as 30 logical pixels.
    image.setDevicePixelRatio(ratio);
    cache.insert(key, image);
    return image;
}

}  // namespace

RemoteItem::RemoteItem(QString remoteName, QString remoteType)
    : RemoteItem(std::move(remoteName), std::move(remoteType), Args{})
{
}

RemoteItem::RemoteItem(QString remoteName, QString remoteType, Args args)
    : remoteName(std::move(remoteName)),
      remoteType(std::move(remoteType)),
      isLocal(args.isLocal),
      path(std::move(args.path)),
      provider(std::move(args.provider)),
      options(std::move(args.options)),
      displayName(std::move(args.displayName))
{
    // This runs in the body, after all members are set, because iconAssetName reads remoteName,
    // remoteType, isLocal and provider.
    icon = getIconImage(30);
}

std::optional<QJsonValue> RemoteItem::getOption(const QString& key) const
{
    // A missing options map and a missing key both give nullopt.
    if (!options)
        return std::nullopt;
    const auto it = options->constFind(key);
    if (it == options->constEnd())
        return std::nullopt;
    return it.value();
}

// The item is taken by shared_ptr so it stays alive across the await. A null item, or one that
// already has fsInfo, returns at once without a request.
QCoro::Task<void> RemoteItem::fetchFsInfo(std::shared_ptr<RemoteItem> item)
{
    if (!item || item->fsInfo)
        co_return;
    // The result is stored on the item only after the request finishes.
    item->fsInfo = co_await API::getFsInfo(item->remoteName);
}

std::optional<bool> RemoteItem::getFeature() const
{
    if (!fsInfo || !fsInfo->features)
        return std::nullopt;
    // Only the PublicLink feature is read. nullopt means not yet fetched or not reported, which is
    // distinct from false.
    const auto it = fsInfo->features->constFind(QStringLiteral("PublicLink"));
    if (it == fsInfo->features->constEnd())
        return std::nullopt;
    return it.value();
}

QStringList RemoteItem::getHashes() const
{
    // The list is empty both when fsInfo is not fetched and when the remote lists no hashes.
    if (!fsInfo || !fsInfo->hashes)
        return {};
    return *fsInfo->hashes;
}

QString RemoteItem::iconAssetName() const
{
    const auto& types = typeIcons();
    // The root "/", an empty name and a local item take the local icon first; an unknown type also
    // falls back to it.
    if (remoteName == QLatin1String("/") || remoteName.isEmpty() || isLocal)
        return types.value(kLocalType);
    const QString type = remoteType.toLower();
    const auto it = types.constFind(type);
    if (it == types.constEnd())
        return types.value(kLocalType);
    // Only S3 and Koofr consult the provider table, matched case-sensitively. Type "S3" with
    // provider "Wasabi" gives Wasabi.svg, while provider "Other" keeps S3.svg.
    if ((type == QLatin1String("s3") || type == QLatin1String("koofr")) && provider) {
        const auto& providers = providerIcons();
        if (const auto p = providers.constFind(*provider); p != providers.constEnd())
            return p.value();
    }
    return it.value();
}

QImage RemoteItem::getIconImage(int size) const
{
    return renderAsset(iconAssetName(), size);
}

QImage RemoteItem::getLocalIconImage(int size)
{
    return renderAsset(typeIcons().value(kLocalType), size);
}

QImage RemoteItem::getIcon(const QString& type)
{
    const auto& types = typeIcons();
    // Unknown types, after lowercasing, fall back to the local icon; this icon is always drawn at
    // size 20.
    return renderAsset(types.value(type.toLower(), types.value(kLocalType)), 20);
}

QString RemoteItem::iconResourcePath(const QString& assetName)
{
    // Asset names are relative to the bundled resource folder, so "S3.svg" becomes
    // :/images/remote_icons/S3.svg.
    return QStringLiteral(":/images/remote_icons/") + assetName;
}

const QHash<QString, QString>& RemoteItem::typeIcons()
{
    // Keys are lowercase remote types, because iconAssetName and getIcon lowercase the type before
    // looking it up. The table is built once, on first use.
    static const QHash<QString, QString> table{
        {"alias", "Alias.svg"},
        {"azureblob", "AzureBlob.svg"},
        {"azurefiles", "AzureFile.svg"},
        {"b2", "b2.svg"},
        {"box", "Box.svg"},
        {"cache", "Cache.svg"},
        {"chunker", "chunker.svg"},
        {"combine", "Combine.svg"},
        {"compress", "Compress.svg"},
        {"crypt", "crypt.svg"},
        {"drive", "GoogleDrive.svg"},
        {"dropbox", "Dropbox.svg"},
        {"filefabric", "filefabric.svg"},
        {"fichier", "1Fichier.svg"},
        {"filescom", "filescom.svg"},
        {"ftp", "FTP.svg"},
        {"gofile", "gofile.svg"},
        {"google cloud storage", "GoogleStorage.svg"},
        {"google photos", "GooglePhotos.svg"},
        {"hasher", "Hasher.svg"},
        {"hdfs", "hdfs.svg"},
        {"hidrive", "HiDrive.svg"},
        {"http", "HTTP.svg"},
        {"iclouddrive", "icloud.svg"},
        {"imagekit", "imagekit.svg"},
        {"internetarchive", "InternetArchive.svg"},
        {"jottacloud", "Jottacloud.svg"},
        {"koofr", "Koofr.svg"},
        {"linkbox", "Linkbox.svg"},
        {"local", "local.svg"},
        {"mailru", "Mailru.svg"},
        {"mega", "MEGA.svg"},
        {"memory", "memory.svg"},
        {"netstorage", "netstorage.svg"},
        {"onedrive", "OneDrive.svg"},
        {"opendrive", "OpenDrive.svg"},
        {"oracleobjectstorage", "oracleobjectstorage.svg"},
        {"pcloud", "pCloud.svg"},
        {"pikpak", "PikPak.svg"},
        {"pixeldrain", "pixeldrain.svg"},
        {"premiumizeme", "premiumize.svg"},
        {"protondrive", "protondrive.svg"},
        {"putio", "putio.svg"},
        {"qingstor", "qingstor.svg"},
        {"quatrix", "Quatrix.svg"},
        {"s3", "S3.svg"},
        {"seafile", "Seafile.svg"},
        {"sftp", "SFTP.svg"},
        {"sharefile", "Citrix.svg"},
        {"sia", "Sia.svg"},
        {"smb", "SMB.svg"},
        {"storj", "Storj.svg"},
        {"sugarsync", "sugar.svg"},
        {"swift", "Swift.svg"},
        {"tardigrade", "S3.svg"},
        {"ulozto", "ulozto.svg"},
        {"union", "union.svg"},
        {"uptobox", "uptobox.svg"},
        {"webdav", "WebDAV.svg"},
        {"yandex", "Yandex_Disk.svg"},
        {"zoho", "Zoho.svg"},
    };
    return table;
}

const QHash<QString, QString>& RemoteItem::providerIcons()
{
    // Keys are provider names exactly as stored and are compared case-sensitively.
    static const QHash<QString, QString> table{
        {"AWS", "AWS.svg"},
        {"Alibaba", "Alibaba.svg"},
        {"ArvanCloud", "arvancloud.svg"},
        {"Ceph", "Ceph.svg"},
        {"ChinaMobile", "ChinaMobile.svg"},
        {"Cloudflare", "cloudflare.svg"},
        {"DigitalOcean", "DigitalOcean.svg"},
        {"Digistorage", "Koofr.svg"},
        {"Dreamhost", "Dreamhost.svg"},
        // Not the type table's GoogleStorage.svg: a picture of its own.
        {"GCS", "googleStorage.svg"},
        {"HuaweiOBS", "Huawei.svg"},
        {"IBMCOS", "ibmcos.svg"},
        {"IDrive", "idrive.svg"},
        {"IONOS", "IONOS.svg"},
        {"KOFR", "Koofr.svg"},
        {"Leviia", "Leviia.svg"},
        {"Liara", "Liara.svg"},
        {"Linode", "Linode.svg"},
        {"LyveCloud", "Seagate.svg"},
        {"Magalu", "Magalu.svg"},
        {"Minio", "MINIO.svg"},
        {"Netease", "Netease.svg"},
        {"Petabox", "Petabox.svg"},
        {"Qiniu", "Kodo.svg"},
        {"RackCorp", "RackCorp.svg"},
        {"Rclone", "Rclone.svg"},
        {"Scaleway", "Scaleway.svg"},
        {"SeaweedFS", "SeaweedFS.svg"},
        {"StackPath", "StackPath.svg"},
        {"Storj", "Storj.svg"},
        {"Synology", "Synology.svg"},
        {"TencentCOS", "Tencent.svg"},
        {"Wasabi", "Wasabi.svg"},
    };
    return table;
}

bool RemoteItem::operator==(const RemoteItem& other) const
{
    // options, displayName, fsInfo and icon are left out, so two items that differ only there
    // compare equal.
    return remoteName == other.remoteName && remoteType == other.remoteType
        && path == other.path && isLocal == other.isLocal && provider == other.provider;
}

QString RemoteItem::toString() const
{
    // Optional members print through json_field::describe, and a missing fsInfo prints as null.
    return QStringLiteral("RemoteItem: remoteName: ") + remoteName
        + QStringLiteral(" (displayName: ") + json_field::describe(displayName)
        + QStringLiteral(", remoteType: ") + remoteType + QStringLiteral(", path: ") + path
        + QStringLiteral(", provider: ") + json_field::describe(provider)
        + QStringLiteral(", isLocal: ") + (isLocal ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(", fsInfo: ") + (fsInfo ? fsInfo->toString() : QStringLiteral("null"))
        + QLatin1Char(')');
}

size_t qHash(const RemoteItem& item, size_t seed)
{
    // Hashes the same five fields that operator== compares, so equal items always get equal
    // hashes.
    return json_field::hashAll(seed, item.remoteName, item.remoteType, item.path, item.isLocal,
                               item.provider);
}
