#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class SharedPreferences;

// Text values kept encrypted inside the plain preference store, under
// "secure_" followed by the key. Each value is AES-256-CTR encrypted (PKCS#7
// padded) with a fresh random IV; the stored text is
//   Base64( Base64(IV) ":" Base64(ciphertext) ).
// The key is derived at run time from the user, the computer and the salt
// "secure_salt" kept beside the values; it is never written anywhere. This
// keeps passwords out of the file in plain text; it is no protection against
// someone who can read the file as this user.
//
// Nothing here logs a value or the key.
class SecureSharedPreferences {
public:
    static constexpr const char* kSaltKey = "secure_salt";
    static constexpr const char* kValuePrefix = "secure_";

    // Opens the encrypted store inside prefs: reads the salt, or creates it
    // under the store's lock when there is none (so that two processes
    // starting together agree on one salt), and derives the key.
    explicit SecureSharedPreferences(SharedPreferences& prefs);
    ~SecureSharedPreferences();
    SecureSharedPreferences(const SecureSharedPreferences&) = delete;
    SecureSharedPreferences& operator=(const SecureSharedPreferences&) = delete;

    // The process's shared instance inside SharedPreferences::instance();
    // reset by provider::resetAll().
    static SecureSharedPreferences& instance();

    SharedPreferences& prefs() const { return _prefs; }
    // False when no salt could be read or stored; every read then gives
    // nothing and every write fails.
    bool isReady() const { return _ready; }

    // True when the plain store accepted the write.
    bool setString(const QString& key, const QString& value);
    // Nothing when the key has no value or its value cannot be decrypted
    // (logged without the value).
    std::optional<QString> getString(const QString& key) const;
    bool remove(const QString& key);
    bool containsKey(const QString& key) const;

    // The stored form of one value, exposed for format checks.
    std::optional<QString> encrypt(const QString& plain) const;
    // Throws std::runtime_error("Failed to decrypt data: ...") or
    // ("Invalid encrypted data format").
    QString decrypt(const QString& stored) const;

    // The identity that the key is derived from, without the salt.
    static QString deviceIdentifier();
    static QByteArray deriveKey(const QString& salt);

private:
    void setupEncryption();
    static QString generateSalt();

    SharedPreferences& _prefs;
    QByteArray _key;
    bool _ready = false;
};
