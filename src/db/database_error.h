#pragma once

#include <QString>

#include <stdexcept>

// A failed database operation: SQLite's result code and its message.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int code, const QString& message)
        : std::runtime_error(message.toStdString()), _code(code)
    {
    }
    // SQLite's (extended) result code; 0 when the failure was not SQLite's.
    int code() const { return _code; }
    QString message() const { return QString::fromStdString(what()); }

private:
    int _code;
};
