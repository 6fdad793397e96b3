#pragma once

#include <QString>

#include <optional>

// Where the main window process tells a second start how to reach it: the
// channel's port and key in a file that only the user can read, inside the
// user's private runtime folder. The key never appears on a command line.
class CommChannelFile {
public:
    struct Info {
        int port = 0;
        QString key;
    };

    // The file's path; empty when the user has no usable runtime folder.
    static QString path();

    // Replaces the file at once (never half written); false on failure,
    // which is logged.
    static bool write(const Info& info);

    // Nothing when the file is absent, unreadable, malformed, not the
    // user's own, or readable by anyone else (then it is not trusted).
    static std::optional<Info> read();

    // Removes the file when it still names this port (a newer main window
    // process may have replaced it).
    static void removeIfOwnPort(int port);
};
