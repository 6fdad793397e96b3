#pragma once

#include <QString>

#include <optional>

// What a connection test (rc core/version) came to. A connection works when
// the daemon responded with status 200.
struct GetVersionResult {
    bool responded = false;
    int statusCode = 0;  // 0 when no answer came
    std::optional<QString> message;

    bool isWorking() const { return responded && statusCode == 200; }
    bool operator==(const GetVersionResult&) const = default;
};
