#pragma once

#include <QStringList>

namespace json_util {

// The top-level brace-enclosed objects of a text (rclone's JSON log lines
// mixed with other output), in order, as texts. Braces inside JSON string
// values do not count, so a file name holding "{" cannot cut an object short.
QStringList extractJsonStrings(const QString& text);

}  // namespace json_util
