#pragma once

#include <QString>
#include <QUrl>

// Where usage data goes and how it is signed. Neither is built into the
// program: both are settings, and with no endpoint nothing is recorded or
// sent at all.
//
// Endpoint: the environment variable TALVORA_USAGE_ENDPOINT when it is set
// (also when set empty: then usage data is off), else the plain preference
// "usage_endpoint". Either a bare host name (sent over https) or a base URL
// with scheme and port.
// Signing suffix: TALVORA_USAGE_SIGNING_SUFFIX when set, else the encrypted
// preference "usage_signing_suffix"; empty when neither holds one.
namespace usage_data_config {

inline constexpr const char* kEndpointEnv = "TALVORA_USAGE_ENDPOINT";
inline constexpr const char* kSigningSuffixEnv = "TALVORA_USAGE_SIGNING_SUFFIX";
inline const QString kEndpointKey = QStringLiteral("usage_endpoint");
inline const QString kSigningSuffixKey = QStringLiteral("usage_signing_suffix");

QString endpoint();
// The endpoint's URL with the given path ("/analytics", "/telemetry");
// empty when no endpoint is configured or it does not parse.
QUrl endpointUrl(const QString& path);
QString signingSuffix();

}  // namespace usage_data_config
