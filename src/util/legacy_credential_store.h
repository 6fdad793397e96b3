#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The desktop's own secret storage, used only to move a value that an earlier
// version kept there into the encrypted preference store.
class LegacyCredentialStore {
public:
    virtual ~LegacyCredentialStore() = default;
    // Nothing when the storage is unavailable or holds no such value.
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    // True when the value is gone afterwards.
    virtual QCoro::Task<bool> remove(const QString& key) = 0;
};
