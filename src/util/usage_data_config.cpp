/*
 * Resolves where usage data goes and how it is signed, with an environment variable always winning
 * over the stored preference. endpointUrl turns the endpoint into the full URL that the collector
 * posts to.
 */
#include "util/usage_data_config.h"

#include "util/secure_shared_preferences.h"
#include "util/shared_preferences.h"

namespace usage_data_config {

QString endpoint()
{
    // A variable that is set but empty still wins, so it turns usage data off even when a
    // preference holds an endpoint.
    if (qEnvironmentVariableIsSet(kEndpointEnv))
        return qEnvironmentVariable(kEndpointEnv).trimmed();
    return SharedPreferences::instance().getString(kEndpointKey).value_or(QString()).trimmed();
}

QUrl endpointUrl(const QString& path)
{
    const QString base = endpoint();
    if (base.isEmpty())
        return {};
    // A value without "://" is read as a host and gets https; only http or https URLs that name a
    // host are accepted.
    QUrl url = base.contains(QStringLiteral("://")) ? QUrl(base) : QUrl(QStringLiteral("https://") + base);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return {};
    // Trailing slashes are cut so the join has one slash: base path "/v1/" plus "/analytics" gives
    // "/v1/analytics". Any query or fragment in the setting is dropped.
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString signingSuffix()
{
    // As with the endpoint, a set variable wins even when it is empty.
    if (qEnvironmentVariableIsSet(kSigningSuffixEnv))
        return qEnvironmentVariable(kSigningSuffixEnv);
    return SecureSharedPreferences::instance().getString(kSigningSuffixKey).value_or(QString());
}

}  // namespace usage_data_config
