#pragma once

#include "util/legacy_credential_store.h"

// The freedesktop Secret Service (GNOME Keyring, KWallet) on the session bus.
// Items are found by the attributes "application" = "talvora" and
// "key" = the key. Only a running service and unlocked items are used: this
// never starts a service or asks the user to unlock anything.
class SecretServiceCredentialStore : public LegacyCredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<bool> remove(const QString& key) override;

    // The process's store.
    static SecretServiceCredentialStore& instance();
};
