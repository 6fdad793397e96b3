#pragma once

#include <QString>

#include <variant>

// A value bound to or read from a statement: NULL, integer, real or text.
using SqlValue = std::variant<std::monostate, qint64, double, QString>;
