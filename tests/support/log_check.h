#pragma once

#include <QString>

#include "model/global.h"

namespace test_support {

// How many records of the program's log hold `text`.
inline int logCount(const QString& text)
{
    int count = 0;
    for (const auto& record : Global::logger().history())
        count += record.message.contains(text) ? 1 : 0;
    return count;
}

inline bool logContains(const QString& text)
{
    return logCount(text) > 0;
}

}  // namespace test_support
