#pragma once

#include <QString>

#include <optional>

class FileItem;

namespace common {

// Opens the folder of a local-disk item in the desktop's file manager.
void openInFileManager(const QString& remote, const QString& path);

// Removes the process's temporary folder and ends the process.
[[noreturn]] void exitApp(int code);

// What the log shows in place of a secret: "N/A" for nothing, else one "*"
// per character.
QString maskString(const std::optional<QString>& text);

}  // namespace common
