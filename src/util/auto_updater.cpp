/*
 * Checks a release RSS feed for a version newer than the running program. checkForUpdates()
 * fetches the URL set with setFeedURL() and passes the body to newestRelease(), which scans the
 * item elements and keeps the highest version above the current one. When one is found,
 * updateAvailable() is emitted. A timer started by setScheduledCheckInterval() repeats the check,
 * and a failed fetch or unreadable feed is logged and yields nothing.
 */
#include "util/auto_updater.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QVersionNumber>
#include <QXmlStreamReader>


#include "controller/pending_reply.h"
#include "model/global.h"
#include "util/dprint.h"
#include "util/provider.h"
#include "util/shared_preferences.h"

AutoUpdater& AutoUpdater::instance()
{
    return Provider<AutoUpdater>::instance();
}

QString AutoUpdater::configuredHost()
{
    // When the variable is set it wins even if empty, and the settings are not consulted.
    if (qEnvironmentVariableIsSet("TALVORA_UPDATE_FEED_HOST"))
        return qEnvironmentVariable("TALVORA_UPDATE_FEED_HOST").trimmed();
    return SharedPreferences::instance().getString(kHostKey).value_or(QString()).trimmed();
}

void AutoUpdater::setScheduledCheckInterval(int seconds)
{
    // Any running schedule stops first, so a zero or negative interval simply turns checks off.
    _timer.stop();
    if (seconds <= 0)
        return;
    _timer.setInterval(std::chrono::seconds(seconds));
    connect(&_timer, &QTimer::timeout, this, [this] { checkForUpdates(); }, Qt::UniqueConnection);
    _timer.start();
}

std::optional<AutoUpdater::Release> AutoUpdater::newestRelease(const QByteArray& feed,
                                                               const QString& currentVersion)
{
    QXmlStreamReader xml(feed);
    std::optional<Release> best;
    // Starts at the current version, so only a strictly higher one is kept; a current version that
    // does not parse gives a null number, which any parsed version beats.
    QVersionNumber bestVersion = QVersionNumber::fromString(currentVersion);
    Release item;
    bool inItem = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                // Each item starts from empty fields, so the values of an earlier item cannot
                // carry into it.
                item = Release{};
            } else if (inItem && name == QLatin1String("title")) {
                item.title = xml.readElementText();
            } else if (inItem && name == QLatin1String("link")) {
                item.link = xml.readElementText();
            } else if (inItem && xml.qualifiedName() == QLatin1String("sparkle:version")) {
                item.version = xml.readElementText().trimmed();
            } else if (inItem && name == QLatin1String("enclosure")) {
                const auto attrs = xml.attributes();
                for (const auto& attr : attrs) {
                    // On the enclosure the short version string always overrides, while the plain
                    // version attribute fills in only when no version is known yet; the url
                    // attribute serves as the link only when there was no link element.
                    if (attr.qualifiedName() == QLatin1String("sparkle:shortVersionString") ||
                        (attr.qualifiedName() == QLatin1String("sparkle:version") && item.version.isEmpty()))
                        item.version = attr.value().toString().trimmed();
                }
                if (item.link.isEmpty())
                    item.link = attrs.value(QStringLiteral("url")).toString();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("item")) {
            inItem = false;
            const QVersionNumber version = QVersionNumber::fromString(item.version);
            // Versions compare numerically, so 1.10.0 beats 1.9.2; an item whose version does not
            // parse is skipped.
            if (!version.isNull() && version > bestVersion) {
                bestVersion = version;
                best = item;
            }
        }
    }
    // A parse error discards any release already found, so a truncated feed yields nothing.
    if (xml.hasError()) {
        dprint::appLogWarning(QStringLiteral("The release feed could not be read: ") + xml.errorString());
        return std::nullopt;
    }
    return best;
}

QCoro::Task<std::optional<AutoUpdater::Release>> AutoUpdater::checkForUpdates()
{
    // Without a valid URL that has a host, nothing is fetched.
    if (!_feedUrl.isValid() || _feedUrl.host().isEmpty())
        co_return std::nullopt;
    auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(_feedUrl);
    // Qt aborts the transfer if no data moves for 30 seconds.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = manager->get(request);
    // The client and the reply must outlive Qt's own time-out abort, which
    // finishes the reply from inside its signals.
    PendingReply pending(reply, std::nullopt, std::move(manager));
    co_await pending.finished();
    if (reply->error() != QNetworkReply::NoError) {
        dprint::appLogWarning(QStringLiteral("Update check failed: ") + reply->errorString());
        co_return std::nullopt;
    }
    const auto release = newestRelease(reply->readAll(), Global::appVersion());
    if (release) {
        dprint::appLogInfo(QStringLiteral("A newer version is available: ") + release->version);
        Q_EMIT updateAvailable(release->version, release->link);
    }
    co_return release;
}
