/*
 * Checks the records built from daemon answers and the controller's parameter builder. The covered
 * records are RemoteItem icon choice, identity and text form, and strict reading of RemoteFsInfo,
 * RemoteAbout, MountOptions and FileItem, where wrong types throw JsonTypeError. ProviderItem's
 * option adjustments for S3 and Dropbox are checked too. The helpers build inputs: parse turns
 * literal text into an object, mountAnswer builds a mount options answer with an optional
 * CacheMode and overridden vfs fields, and option makes a provider option with a fixed set of
 * fields.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "controller/remote_controller.h"
#include "model/file_item.h"
#include "model/json_field.h"
#include "model/mount_options.h"
#include "model/provider_item.h"
#include "model/remote_about.h"
#include "model/remote_fs_info.h"
#include "model/remote_item.h"

namespace {

QJsonObject parse(const char* text)
{
    // Parse errors are not checked here, so malformed text yields an empty object.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(RemoteItemIcons, ChoiceFollowsTypeAndProvider)
{
    struct Case {
        QString name, type;
        std::optional<QString> provider;
        bool isLocal;
        QString asset;
    };
    // The expected assets show that a provider with its own asset, such as "Wasabi" or "GCS", wins
    // over the type, while "wasabi" in lower case falls back to S3.svg. An unknown type, an empty
    // or "/" name, or a local remote all give local.svg.
    const Case cases[] = {
        {"w", "S3", QString("Wasabi"), false, "Wasabi.svg"},
        {"w", "S3", QString("wasabi"), false, "S3.svg"},
        {"w", "s3", std::nullopt, false, "S3.svg"},
        {"k", "koofr", QString("Digistorage"), false, "Koofr.svg"},
        {"d", "webdav", QString("AWS"), false, "WebDAV.svg"},
        {"g", "s3", QString("GCS"), false, "googleStorage.svg"},
        {"u", "unknown", std::nullopt, false, "local.svg"},
        {"", "drive", std::nullopt, false, "local.svg"},
        {"/", "drive", std::nullopt, false, "local.svg"},
        {"x", "drive", std::nullopt, true, "local.svg"},
        {"x", "Google Photos", std::nullopt, false, "GooglePhotos.svg"},
    };
    for (const Case& c : cases) {
        const RemoteItem item(c.name, c.type, {.isLocal = c.isLocal, .provider = c.provider});
        EXPECT_EQ(item.iconAssetName(), c.asset) << c.type.toStdString();
        // The icon must exist even when the fallback asset is chosen.
        EXPECT_FALSE(item.icon.isNull());
    }
}

TEST(RemoteItemIcons, EveryTableEntryHasARenderableAsset)
{
    // The counts pin both tables, so adding or removing an entry fails here until the number is
    // changed too.
    EXPECT_EQ(RemoteItem::typeIcons().size(), 61);
    EXPECT_EQ(RemoteItem::providerIcons().size(), 33);
    QStringList assets = RemoteItem::typeIcons().values() + RemoteItem::providerIcons().values();
    for (const QString& asset : assets) {
        EXPECT_TRUE(QFile::exists(RemoteItem::iconResourcePath(asset))) << asset.toStdString();
        // key(asset, "s3") finds a type that maps to this asset, and falls back to "s3" for assets
        // that only a provider uses; providerIcons().key(asset) finds the provider the same way.
        const RemoteItem item("r", RemoteItem::typeIcons().key(asset, "s3"),
                              {.provider = RemoteItem::providerIcons().key(asset)});
        // The 24-pixel image must render, and checking the alpha at its centre catches an asset
        // that loads but draws nothing there.
        const QImage image = item.getIconImage(24);
        ASSERT_FALSE(image.isNull()) << asset.toStdString();
        // The tile is drawn: the centre is not transparent.
        EXPECT_GT(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 0)
            << asset.toStdString();
    }
    // An unknown name still gives a 20 by 20 icon.
    EXPECT_EQ(RemoteItem::getIcon("nothing-like-it").size(), QSize(20, 20));
    EXPECT_FALSE(RemoteItem::getLocalIconImage(16).isNull());
}

TEST(RemoteItemRecord, IdentityIgnoresDisplayNameAndOptions)
{
    const RemoteItem a("gd", "drive", {.displayName = QString("One"),
                                      .options = QJsonObject{{"token", "secret-a"}}});
    const RemoteItem b("gd", "drive", {.displayName = QString("Two"),
                                      .options = QJsonObject{{"token", "secret-b"}}});
    const RemoteItem c("gd", "drive", {.provider = QString("x")});
    // Equality and hash use name, type and provider. displayName and options do not count, but a
    // differing provider makes items unequal.
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_FALSE(a == c);
    // The text form never shows the configuration.
    EXPECT_FALSE(a.toString().contains("secret"));
    EXPECT_TRUE(a.toString().startsWith("RemoteItem: remoteName: gd (displayName: One"));
    // getOption returns an optional-like value, which is empty when the item has no such option,
    // as for c.
    EXPECT_EQ(a.getOption("token")->toString(), "secret-a");
    EXPECT_FALSE(c.getOption("token"));
}

TEST(RemoteFsInfoRecord, ReadsFeaturesAndRejectsWrongTypes)
{
    const auto info = RemoteFsInfo::fromJson(parse(
        R"({"Name":"x","Precision":1,"Features":{"PublicLink":true},"Hashes":["md5"],
            "MetadataInfo":{"System":{"mtime":{"Help":"h","Type":"RFC 3339"}}}})"));
    ASSERT_TRUE(info.features);
    EXPECT_TRUE(info.features->value("PublicLink"));
    EXPECT_EQ(info.hashes, QStringList{"md5"});
    // Precision must be a number, and a feature value must be a bool, not 1.
    EXPECT_THROW(RemoteFsInfo::fromJson(parse(R"({"Precision":"1ns"})")), json_field::JsonTypeError);
    EXPECT_THROW(RemoteFsInfo::fromJson(parse(R"({"Features":{"PublicLink":1}})")),
                 json_field::JsonTypeError);

    RemoteItem item("r", "local");
    // Hashes set to null leaves hashes absent. getHashes then gives an empty list, and with no
    // features getFeature() is false.
    item.fsInfo = RemoteFsInfo::fromJson(parse(R"({"Hashes":null})"));
    EXPECT_FALSE(item.getFeature());
    EXPECT_TRUE(item.getHashes().isEmpty());
}

TEST(RemoteAboutRecord, MissingFiguresAreMinusOne)
{
    const auto about = RemoteAbout::fromJson(parse(R"({"total":10,"used":4,"free":6})"));
    EXPECT_EQ(about.used, 4);
    EXPECT_EQ(about.free, 6);
    // A missing figure reads as -1. Present figures must be integers, so a string or 1.5 throws.
    EXPECT_EQ(about.other, -1);
    EXPECT_THROW(RemoteAbout::fromJson(parse(R"({"total":"10"})")), json_field::JsonTypeError);
    EXPECT_THROW(RemoteAbout::fromJson(parse(R"({"used":1.5})")), json_field::JsonTypeError);
}

QJsonObject mountAnswer(const QJsonValue& cacheMode, const QJsonObject& vfsExtra = {})
{
    // These are the plain numeric forms; the second mount test shows they equal the "5m0s" and
    // "1h0m0s" texts, and 0777 and 0666 as perms.
    QJsonObject vfs{{"ReadOnly", false},       {"DirCacheTime", 300000000000LL},
                    {"CacheMaxAge", 3600000000000LL}, {"CacheMaxSize", -1},
                    {"DirPerms", 511},          {"FilePerms", 438}};
    // An undefined cacheMode leaves the key out so that the reader's default can be tested.
    if (!cacheMode.isUndefined())
        vfs.insert("CacheMode", cacheMode);
    // Overrides replace the base vfs values key by key.
    for (auto it = vfsExtra.begin(); it != vfsExtra.end(); ++it)
        vfs.insert(it.key(), it.value());
    return {{"mount", QJsonObject{{"AllowOther", false}, {"VolumeName", "vol"}}},
            {"vfs", vfs},
            {"mountTypes", QJsonArray{"mount", "mount2"}},
            {"main", QJsonObject{}}};
}

TEST(MountOptionsRecord, CacheModeFromNumberOrName)
{
    // CacheMode is read as an index into off, minimal, writes, full or as a name. For example 3
    // gives full and "minimal" passes through. 7 lies outside the four modes and, like a missing
    // or null value, falls back to writes.
    const std::pair<QJsonValue, QString> cases[] = {
        {3, "full"}, {0, "off"}, {7, "writes"}, {"minimal", "minimal"},
        {QJsonValue(QJsonValue::Undefined), "writes"}, {QJsonValue(QJsonValue::Null), "writes"}};
    for (const auto& [value, mode] : cases)
        EXPECT_EQ(MountOptions::fromJson(mountAnswer(value)).vfs.cacheMode, mode);
    const MountOptions options = MountOptions::fromJson(mountAnswer(0));
    EXPECT_FALSE(options.mount.networkMode);
    EXPECT_EQ(options.mountTypes, QStringList({"mount", "mount2"}));
    EXPECT_EQ(options.cacheModes, QStringList({"off", "minimal", "writes", "full"}));
    EXPECT_TRUE(options.selectedMountType.isEmpty());
    // The controller text holds the decimal form "438".
    EXPECT_EQ(options.vfs.filePermsController, "438");
}

TEST(MountOptionsRecord, TextsOfNewerDaemonsReadIntoTheSameUnits)
{
    // Newer daemons send texts instead: duration strings, "off" for no size limit (read as -1),
    // and octal permission strings.
    const MountOptions options = MountOptions::fromJson(mountAnswer(
        "full", {{"DirCacheTime", "5m0s"}, {"CacheMaxAge", "1h0m0s"}, {"CacheMaxSize", "off"},
                 {"DirPerms", "0777"}, {"FilePerms", "0666"}}));
    EXPECT_EQ(options.vfs.dirCacheTime, 300000000000LL);
    EXPECT_EQ(options.vfs.cacheMaxAge, 3600000000000LL);
    EXPECT_EQ(options.vfs.cacheMaxSize, -1);
    EXPECT_EQ(options.vfs.dirPerms, 0777);
    EXPECT_EQ(options.vfs.filePerms, 0666);
    // "10Gi" reads as 10 << 30 bytes.
    EXPECT_EQ(MountOptions::fromJson(mountAnswer(0, {{"CacheMaxSize", "10Gi"}})).vfs.cacheMaxSize,
              10LL << 30);
    // A bool for perms and an unparsable duration both throw; a missing vfs object throws too.
    EXPECT_THROW(MountOptions::fromJson(mountAnswer(0, {{"DirPerms", true}})),
                 json_field::JsonTypeError);
    EXPECT_THROW(MountOptions::fromJson(mountAnswer(0, {{"DirCacheTime", "soon"}})),
                 json_field::JsonTypeError);
    QJsonObject noVfs = mountAnswer(0);
    noVfs.remove("vfs");
    EXPECT_THROW(MountOptions::fromJson(noVfs), json_field::JsonTypeError);
}

TEST(MountOptionsRecord, CopiesStartFromFieldsAndOwnTheirLists)
{
    MountOptions source = MountOptions::fromJson(mountAnswer(1));
    source.vfs.dirPermsController = "edited";
    source.mount.volumeNameController = "edited";
    source.selectedMountType = "mount";
    // copy rebuilds the controller texts from the fields, so the edited texts are lost. It also
    // clears selectedMountType, and later appends to the copy's lists leave the source's four
    // modes and two types unchanged.
    MountOptions copy = MountOptions::copy(source);
    EXPECT_EQ(copy.vfs.dirPermsController, "511");
    EXPECT_EQ(copy.mount.volumeNameController, "vol");
    EXPECT_TRUE(copy.selectedMountType.isEmpty());
    copy.cacheModes.append("extra");
    copy.mountTypes.append("extra");
    EXPECT_EQ(source.cacheModes.size(), 4);
    EXPECT_EQ(source.mountTypes.size(), 2);
}

TEST(FileItemRecord, ReadsAnEntryStrictly)
{
    const FileItem item = FileItem::fromJson(parse(
        R"({"IsDir":false,"MimeType":"text/plain","ModTime":"t","Name":"a","Path":"d/a",
            "Size":12,"Hashes":{"md5":"x"}})"));
    EXPECT_EQ(item.Size, 12);
    EXPECT_EQ(item.Hashes->value("md5"), "x");
    // Dirty defaults to false, and ID is absent when the answer has none.
    EXPECT_FALSE(item.Dirty);
    EXPECT_FALSE(item.ID);
    // Size is required, and IsDir must be a bool.
    EXPECT_THROW(FileItem::fromJson(parse(R"({"IsDir":false,"MimeType":"","ModTime":"","Name":"a","Path":"a"})")),
                 json_field::JsonTypeError);
    EXPECT_THROW(FileItem::fromJson(parse(R"({"IsDir":"no","MimeType":"","ModTime":"","Name":"a","Path":"a","Size":1})")),
                 json_field::JsonTypeError);
    EXPECT_EQ(file_item::kErrorFileItem()->Name, "Error");
    EXPECT_EQ(file_item::kErrorFileItem()->Size, -1);
    // Every call returns the same pointer to the sentinel item.
    EXPECT_EQ(file_item::kErrorFileItem(), file_item::kErrorFileItem());
}

QJsonObject option(const QString& name, const QString& provider = {})
{
    // Help holds a newline so that the joining of lines can be seen. A default QString is null, so
    // the Provider key is only written when a provider is passed.
    QJsonObject o{{"Name", name}, {"Help", "line\nnext"}, {"Required", false},
                  {"IsPassword", false}, {"Advanced", false}, {"Type", "string"},
                  {"DefaultStr", "d"}, {"Groups", "g"}};
    if (!provider.isNull())
        o.insert("Provider", provider);
    return o;
}

TEST(ProviderItemRecord, AdjustmentsOfS3AndDropbox)
{
    // For s3, the provider option is made required and its groups are cleared, and Help has its
    // newline replaced by a space. client_id becomes advanced, while no_check_bucket becomes
    // non-advanced and marked changed.
    const ProviderItem s3 = ProviderItem::fromJson(
        {{"Name", "s3"}, {"Description", "S3"},
         {"Options", QJsonArray{option("provider"), option("client_id"), option("no_check_bucket")}}});
    const Option* provider = s3.option("provider");
    EXPECT_TRUE(provider->required);
    EXPECT_FALSE(provider->groups);
    EXPECT_EQ(provider->help, "line next");
    EXPECT_TRUE(s3.option("client_id")->advanced);
    const Option* bucket = s3.option("no_check_bucket");
    EXPECT_FALSE(bucket->advanced);
    EXPECT_TRUE(bucket->isChanged);
    // The read record keeps the default "d" in valueController; only ProviderItem::copy sets it to
    // "true".
    EXPECT_EQ(bucket->valueController, "d");
    EXPECT_EQ(ProviderItem::copy(s3).option("no_check_bucket")->valueController, "true");
    EXPECT_TRUE(s3.prefix.isEmpty());

    // Dropbox without Options still gets a dropbox_business option, advanced with default "false".
    // A missing Description throws.
    const ProviderItem dropbox = ProviderItem::fromJson({{"Name", "dropbox"}, {"Description", "D"}});
    const Option* business = dropbox.option("dropbox_business");
    ASSERT_NE(business, nullptr);
    EXPECT_EQ(business->defaultStr, "false");
    EXPECT_TRUE(business->advanced);
    EXPECT_THROW(ProviderItem::fromJson({{"Name", "x"}}), json_field::JsonTypeError);
}

TEST(RemoteParameters, FiltersByProviderAndChangedValues)
{
    ProviderItem s3 = ProviderItem::fromJson(
        {{"Name", "s3"}, {"Description", "S3"},
         {"Options", QJsonArray{option("provider"), option("only", "AWS,Minio"),
                                option("except", "!AWS"), option("blank"), option("empty"),
                                option("untouched")}}});
    // "untouched" is left unchanged, so it never appears in the parameters.
    for (const char* name : {"provider", "only", "except", "blank", "empty"})
        s3.option(name)->isChanged = true;
    s3.option("only")->valueController = " v ";
    s3.option("except")->valueController = "";
    s3.option("blank")->valueController = "   ";
    s3.option("empty")->valueController = "";

    struct Case {
        QString provider;
        QStringList keys;
    };
    // Expected keys, in QJsonObject's sorted order. "only" is kept for Minio and AWS, and "except"
    // for every provider but AWS. "empty" never appears, "blank" is sent as an empty string, and "
    // v " is trimmed to "v".
    const Case cases[] = {
        {"Minio", {"blank", "except", "only", "provider"}},
        {"Wasabi", {"blank", "except", "provider"}},
        {"AWS", {"blank", "only", "provider"}},
    };
    for (const Case& c : cases) {
        // The provider option's value is set before each call to selectedProvider.
        s3.option("provider")->valueController = c.provider;
        const QJsonObject params =
            RemoteController::parameters(s3, RemoteController::selectedProvider(s3));
        EXPECT_EQ(params.keys(), c.keys) << c.provider.toStdString();
        EXPECT_EQ(params.value("blank").toString(), "");
        if (params.contains("only")) {
            EXPECT_EQ(params.value("only").toString(), "v");
        }
    }
}

}  // namespace
