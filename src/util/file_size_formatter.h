#pragma once

#include <QString>

class FileSizeFormatter {
public:
    // "512 B", "2 KB", "1.5 MB". Sizes up to PB have a unit; counts between
    // 0 and 1 show as bytes.
    static QString readableFileSize(double size);
};
