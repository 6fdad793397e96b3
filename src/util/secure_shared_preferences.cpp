/*
 * Encrypts text preferences and keeps them inside a SharedPreferences under prefixed keys. The
 * constructor reads or creates a salt in the plain store, derives a 32-byte key from the login
 * name, the machine id and that salt, and only then marks the object ready. When not ready, every
 * encrypt yields nothing and every decrypt throws. setString pads the text, encrypts it with a
 * fresh IV and writes the double-Base64 form; getString reads it back through decrypt and turns
 * any failure into an absent value. The process-wide instance lives in a static owner that a
 * provider reset clears.
 */
#include "util/secure_shared_preferences.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QSysInfo>

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <pwd.h>
#include <unistd.h>

#include "util/dprint.h"
#include "util/provider.h"
#include "util/shared_preferences.h"

namespace {

// The AES block size in bytes. It is the IV length, the PKCS#7 block and the slack added to the
// cipher's output buffer.
constexpr int kBlockSize = 16;
// Bytes in an AES-256 key; a SHA-256 digest has exactly this length, which deriveKey asserts.
constexpr int kKeySize = 32;
// Random bytes in a new salt; as Base64 they take 44 characters in the store.
constexpr int kSaltSize = 32;
// SHA-256 passes after the first one in deriveKey, so the key is 1001 hashes deep; changing this
// also makes stored values unreadable.
constexpr int kKeyRounds = 1000;

// Both are part of the key derivation: changing either makes every stored
// value unreadable.
constexpr const char* kDevicePrefix = "unix";
// Used in place of a login name or machine id that cannot be found; a machine that later gains one
// derives a different key.
constexpr const char* kPlaceholder = "unknown";

// Owner of the process's instance; reset() in the provider hook destroys the object, which zeroes
// its key.
std::unique_ptr<SecureSharedPreferences>& sharedInstance()
{
    static std::unique_ptr<SecureSharedPreferences> instance;
    return instance;
}

// Throws rather than returning unfilled bytes. Both IVs and salts come from here, and callers turn
// the exception into a logged failure.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw std::runtime_error("the secure random generator failed");
    return bytes;
}

// Lets unique_ptr free the OpenSSL context on every exit from aesCtr, including each throw.
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// AES-256-CTR, the IV being the first counter block; OpenSSL increments the
// whole block as a 128-bit big-endian number, as the stored format needs.
// Encryption and decryption are the same operation in CTR mode.
QByteArray aesCtr(const QByteArray& key, const QByteArray& iv, const QByteArray& input)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw std::runtime_error("no cipher context");
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData())) != 1)
        throw std::runtime_error("cipher set-up failed");
    // One block of slack beyond the input leaves room for EVP_EncryptFinal_ex. In CTR mode it adds
    // nothing, so the truncate leaves exactly the input length.
    QByteArray output(input.size() + kBlockSize, Qt::Uninitialized);
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(output.data()), &written,
                          reinterpret_cast<const unsigned char*>(input.constData()), int(input.size())) != 1)
        throw std::runtime_error("cipher failed");
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(output.data()) + written, &tail) != 1)
        throw std::runtime_error("cipher failed");
    output.truncate(written + tail);
    return output;
}

// Always adds 1 to 16 bytes, each holding the pad count. For example, 5 bytes of UTF-8 get 11
// bytes of value 11, and 16 bytes get a whole extra block of value 16.
QByteArray pkcs7Pad(const QByteArray& data)
{
    const int pad = kBlockSize - int(data.size() % kBlockSize);
    return data + QByteArray(pad, char(pad));
}

// Rejects data that is not a whole number of blocks, or whose last pad bytes do not all equal the
// final byte. With a wrong key the decrypted tail is effectively random, so a wrong-key read
// usually fails here.
QByteArray pkcs7Unpad(const QByteArray& data)
{
    if (data.isEmpty() || data.size() % kBlockSize != 0)
        throw std::runtime_error("bad length");
    const int pad = static_cast<unsigned char>(data.back());
    if (pad < 1 || pad > kBlockSize)
        throw std::runtime_error("bad padding");
    for (qsizetype i = data.size() - pad; i < data.size(); ++i)
        if (static_cast<unsigned char>(data[i]) != pad)
            throw std::runtime_error("bad padding");
    return data.left(data.size() - pad);
}

// Throws on any character outside the Base64 alphabet instead of skipping it, so damaged text is
// reported rather than decrypted into garbage.
QByteArray strictBase64(const QByteArray& text)
{
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw std::runtime_error("not Base64");
    return *result;
}

QString loginName()
{
    // The password database rather than $USER: the environment of a program
    // started from a service or a desktop file may lack it, and the key must
    // come out the same every time.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    // Reached when the password database has no entry or an empty name; an empty $USER also ends
    // at the placeholder.
    const QString env = qEnvironmentVariable("USER");
    return env.isEmpty() ? QString::fromLatin1(kPlaceholder) : env;
}

QString computerName()
{
    // The machine id survives renaming the host, which DHCP may do.
    const QByteArray id = QSysInfo::machineUniqueId();
    // When Qt reports no machine id, the placeholder is used; the id's bytes are read as Latin-1
    // text.
    return id.isEmpty() ? QString::fromLatin1(kPlaceholder) : QString::fromLatin1(id);
}

// Prefixes the caller's key, so "token" is stored as "secure_token" in the plain file.
QString storedKey(const QString& key)
{
    return QString::fromLatin1(SecureSharedPreferences::kValuePrefix) + key;
}

}  // namespace

// Key set-up happens here. If it fails, the object still exists but isReady() stays false.
SecureSharedPreferences::SecureSharedPreferences(SharedPreferences& prefs) : _prefs(prefs)
{
    setupEncryption();
}

// Overwrites the key bytes before the QByteArray releases its buffer.
SecureSharedPreferences::~SecureSharedPreferences()
{
    _key.fill('\0');
}

// Builds the object on the first call and registers a reset hook for each creation, so after a
// reset the next call derives the key afresh.
SecureSharedPreferences& SecureSharedPreferences::instance()
{
    auto& instance = sharedInstance();
    if (!instance) {
        SharedPreferences& prefs = SharedPreferences::instance();
        instance = std::make_unique<SecureSharedPreferences>(prefs);
        provider::registerReset([] { sharedInstance().reset(); });
    }
    return *instance;
}

void SecureSharedPreferences::setupEncryption()
{
    const QString saltKey = QString::fromLatin1(kSaltKey);
    std::optional<QString> salt = _prefs.getString(saltKey);
    // No salt yet: make one, and let the store choose between it and any salt another process
    // wrote meanwhile.
    if (!salt) {
        QString fresh;
        try {
            fresh = generateSalt();
        } catch (const std::exception& e) {
            dprint::appLogError(QStringLiteral("Encrypted preferences unavailable: %1").arg(QString::fromUtf8(e.what())));
            return;
        }
        // Decided under the store's lock: when another process has just
        // made a salt, this one is dropped and theirs is used.
        salt = _prefs.setStringIfAbsent(saltKey, fresh);
    }
    // Reached when setStringIfAbsent could not write; _ready stays false and _key stays empty.
    if (!salt) {
        dprint::appLogError(QStringLiteral("Encrypted preferences unavailable: the salt could not be stored"));
        return;
    }
    // The same identity and salt always give the same key, so values written by earlier runs still
    // decrypt.
    _key = deriveKey(*salt);
    _ready = true;
}

// Random bytes kept as Base64 text, because the salt is stored as a string preference.
QString SecureSharedPreferences::generateSalt()
{
    return QString::fromLatin1(randomBytes(kSaltSize).toBase64());
}

// For example, login "user1" on machine id "abc" gives "unixuser1_abc"; no separator follows the
// prefix.
QString SecureSharedPreferences::deviceIdentifier()
{
    return QString::fromLatin1(kDevicePrefix) + loginName() + "_" + computerName();
}

// Hashes the UTF-8 of identity followed by salt with SHA-256, then hashes the digest 1000 more
// times; the last digest is the AES key.
QByteArray SecureSharedPreferences::deriveKey(const QString& salt)
{
    QByteArray digest =
        QCryptographicHash::hash((deviceIdentifier() + salt).toUtf8(), QCryptographicHash::Sha256);
    for (int i = 0; i < kKeyRounds; ++i)
        digest = QCryptographicHash::hash(digest, QCryptographicHash::Sha256);
    Q_ASSERT(digest.size() == kKeySize);
    return digest;
}

// Returns nothing when the object is not ready or when random bytes or the cipher fail; the log
// names the error, never the text.
std::optional<QString> SecureSharedPreferences::encrypt(const QString& plain) const
{
    if (!_ready)
        return std::nullopt;
    try {
        const QByteArray iv = randomBytes(kBlockSize);
        const QByteArray cipher = aesCtr(_key, iv, pkcs7Pad(plain.toUtf8()));
        // ':' never occurs in Base64, so it separates the two parts safely. A 1-byte value pads to
        // 16 bytes, giving 24 + 1 + 24 = 49 inner characters and 68 outer ones.
        const QByteArray inner = iv.toBase64() + ':' + cipher.toBase64();
        return QString::fromLatin1(inner.toBase64());
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Encryption failed: %1").arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

// Undoes encrypt layer by layer: outer Base64, split on ':', the two inner Base64 parts, an IV
// length check, AES-CTR and unpadding. Every failure leaves as std::runtime_error.
QString SecureSharedPreferences::decrypt(const QString& stored) const
{
    QStringList parts;
    try {
        if (!_ready)
            throw std::runtime_error("no key");
        // toLatin1 turns characters outside Latin-1 into '?', which the strict decode then
        // rejects.
        parts = QString::fromUtf8(strictBase64(stored.toLatin1())).split(QLatin1Char(':'));
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Failed to decrypt data: ") + e.what());
    }
    // Exactly one ':' is accepted; empty text or extra separators fail here.
    if (parts.size() != 2)
        throw std::runtime_error("Invalid encrypted data format");
    try {
        const QByteArray iv = strictBase64(parts[0].toLatin1());
        const QByteArray cipher = strictBase64(parts[1].toLatin1());
        // The cipher reads a full 16-byte IV from the buffer, so a shorter one is refused first.
        if (iv.size() != kBlockSize)
            throw std::runtime_error("bad initialisation vector");
        return QString::fromUtf8(pkcs7Unpad(aesCtr(_key, iv, cipher)));
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Failed to decrypt data: ") + e.what());
    }
}

// Each call uses a new IV, so writing the same value twice still rewrites the plain store with
// different text.
bool SecureSharedPreferences::setString(const QString& key, const QString& value)
{
    const std::optional<QString> stored = encrypt(value);
    if (!stored) {
        dprint::appLogError(QStringLiteral("Encrypted preference \"%1\" not written").arg(key));
        return false;
    }
    return _prefs.setString(storedKey(key), *stored);
}

// An absent entry and one that cannot be decrypted, for example under another salt or identity,
// both give nothing to the caller.
std::optional<QString> SecureSharedPreferences::getString(const QString& key) const
{
    const std::optional<QString> stored = _prefs.getString(storedKey(key));
    if (!stored)
        return std::nullopt;
    try {
        return decrypt(*stored);
    } catch (const std::exception& e) {
        // The reason only: never the stored text or what it decrypted to.
        dprint::appLogWarning(QStringLiteral("Encrypted preference \"%1\" cannot be read (%2); treated as absent")
                                  .arg(key, QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

// Removes only the prefixed entry; the salt stays, so the other encrypted values still decrypt.
bool SecureSharedPreferences::remove(const QString& key)
{
    return _prefs.remove(storedKey(key));
}

// True for an entry that exists even if it cannot be decrypted, so this can be true while
// getString gives nothing.
bool SecureSharedPreferences::containsKey(const QString& key) const
{
    return _prefs.containsKey(storedKey(key));
}
