#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

// Looks for a newer release in the release feed ("<host>/appcast/
// appcast-win.xml", an RSS list of releases) and tells the user. The feed's
// host is a setting ("qelto.updateFeedHost", environment override
// TALVORA_UPDATE_FEED_HOST); with no host nothing is ever fetched. Packages
// are installed by the system's package manager, so nothing is downloaded.
class AutoUpdater : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalSeconds = 86400;
    static inline const QString kFeedPath = QStringLiteral("/appcast/appcast-win.xml");
    static inline const QString kHostKey = QStringLiteral("qelto.updateFeedHost");

    struct Release {
        QString version;
        QString title;
        QString link;
    };

    static AutoUpdater& instance();

    // The host from the environment when TALVORA_UPDATE_FEED_HOST is set
    // (even empty), else from the settings.
    static QString configuredHost();

    void setFeedURL(const QUrl& url) { _feedUrl = url; }
    QUrl feedURL() const { return _feedUrl; }
    // Starts (or stops, for 0) the periodic check.
    void setScheduledCheckInterval(int seconds);

    // Fetches the feed; the newest release newer than this program, if any.
    QCoro::Task<std::optional<Release>> checkForUpdates();

    // The newest release of a feed's XML that is newer than currentVersion.
    static std::optional<Release> newestRelease(const QByteArray& feed, const QString& currentVersion);

Q_SIGNALS:
    void updateAvailable(const QString& version, const QString& link);

private:
    QUrl _feedUrl;
    QTimer _timer;
};
