/*
 * Tests the encrypted preference store layered over SharedPreferences. Values round-trip through
 * setString and getString, also after reopening the file. They are kept under a "secure_" prefix
 * next to a base64 salt held in the same store. StoredFormAndSalt redoes the decryption on its own
 * with ctrByHand and deriveKey to pin the stored layout: base64 of "iv:cipher", each part base64
 * again, with the clear text padded to whole 16-byte blocks. Other tests cover broken entries, a
 * lost salt, a store that cannot hold a salt, and four processes racing to create the salt, where
 * this binary is started again with a gtest filter.
 */
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "model/global.h"
#include "support/log_check.h"
#include "util/secure_shared_preferences.h"
#include "util/shared_preferences.h"

namespace {

// Set by TwoProcessesStartingTogetherShareOneSalt for each child; when it is unset the child test
// skips itself, so it does nothing in an ordinary run.
constexpr const char* kChildFileEnv = "TALVORA_SECURE_CHILD_FILE";
// Key the child writes; its value is "secret of " followed by the same name, which the parent
// checks afterwards.
constexpr const char* kChildNameEnv = "TALVORA_SECURE_CHILD_NAME";

using test_support::logContains;

// The counter-mode keystream built block by block from AES-ECB, so that the
// stored format is checked independently of how the store drives OpenSSL.
QByteArray ctrByHand(const QByteArray& key, QByteArray counter, const QByteArray& data)
{
    // ECB with no IV encrypts one 16-byte counter block per pass; XORing that block with the data
    // is counter mode, which decrypts the same way it encrypts.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       nullptr);
    // Padding off, so each 16-byte update gives exactly 16 bytes of keystream; block has room for
    // 32 anyway.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    QByteArray out;
    for (qsizetype offset = 0; offset < data.size(); offset += 16) {
        unsigned char block[32];
        int len = 0;
        EVP_EncryptUpdate(ctx, block, &len, reinterpret_cast<const unsigned char*>(counter.constData()), 16);
        // The last block may be partial: with 17 bytes of data the second pass uses only block[0].
        for (int i = 0; i < 16 && offset + i < data.size(); ++i)
            out.append(char(data[offset + i] ^ block[i]));
        // Big-endian increment of the whole 16-byte counter: the last byte goes up, and a wrap to
        // 0 carries into the byte before it. The counter is taken by value, so the caller's IV is
        // left untouched.
        for (int i = 15; i >= 0; --i)
            if (++reinterpret_cast<unsigned char&>(counter[i]) != 0)
                break;
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

}  // namespace

// Runs only as the child of TwoProcessesStartingTogetherShareOneSalt.
TEST(SecurePreferencesChild, OpenAndWrite)
{
    const QString file = qEnvironmentVariable(kChildFileEnv);
    // Empty unless the parent test started this process.
    if (file.isEmpty())
        GTEST_SKIP() << "helper of a concurrency test";
    SharedPreferences prefs(file);
    SecureSharedPreferences secure(prefs);
    const QString name = qEnvironmentVariable(kChildNameEnv);
    // All four children open the store at about the same moment, so each may try to create the
    // salt; the parent later reads every value with the single salt left in the file.
    ASSERT_TRUE(secure.setString(name, "secret of " + name));
}

// Each test gets a new temporary folder, so the preferences file starts absent.
class SecurePreferencesTest : public ::testing::Test {
protected:
    QString path() const { return _dir.filePath("preferences.json"); }
    QByteArray fileBytes() const
    {
        QFile f(path());
        // If the open fails, readAll returns nothing, so a missing file reads as no bytes.
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QTemporaryDir _dir;
};

TEST_F(SecurePreferencesTest, ValuesReadBackAlsoAfterReopening)
{
    // Covers empty, one byte, exactly one block, several blocks, multi-byte UTF-8, and a colon,
    // the separator of the stored form.
    const QStringList values{"", "p", "exactly16bytes!!", QString(100, 'x'), "비밀번호 密码 パスワード", "a:b:c"};
    {
        SharedPreferences prefs(path());
        SecureSharedPreferences secure(prefs);
        ASSERT_TRUE(secure.isReady());
        for (int i = 0; i < values.size(); ++i)
            ASSERT_TRUE(secure.setString("k" + QString::number(i), values[i]));
        for (int i = 0; i < values.size(); ++i)
            EXPECT_EQ(secure.getString("k" + QString::number(i)), values[i]);
    }
    // A second store on the same file must reuse the stored salt; with a new one the key would
    // differ and the earlier values could not be read.
    SharedPreferences prefs(path());
    SecureSharedPreferences secure(prefs);
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(secure.getString("k" + QString::number(i)), values[i]) << i;
    EXPECT_FALSE(secure.getString("never").has_value());
}

TEST_F(SecurePreferencesTest, StoredFormAndSalt)
{
    SharedPreferences prefs(path());
    SecureSharedPreferences secure(prefs);
    // The constructor alone creates the salt, before any value is set.
    const auto salt = prefs.getString("secure_salt");
    ASSERT_TRUE(salt.has_value());
    // 32 bytes in base64 take 44 characters: ceil(32 / 3) * 4 = 44.
    EXPECT_EQ(salt->size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(salt->toLatin1()).size(), 32);

    // Lengths around the block size: 0 and 16 gain a whole padding block, 15 pads up to 16 and 17
    // up to 32.
    for (int n : {0, 1, 15, 16, 17, 40}) {
        const QString plain(n, QLatin1Char('z'));
        ASSERT_TRUE(secure.setString("v", plain));
        const auto stored = prefs.getString("secure_v");
        ASSERT_TRUE(stored.has_value());
        // The outer base64 holds the IV and the cipher text joined by ':', each base64 itself, so
        // a ':' cannot occur inside either part.
        const QList<QByteArray> parts = QByteArray::fromBase64(stored->toLatin1()).split(':');
        ASSERT_EQ(parts.size(), 2);
        // 24 base64 characters hold a 16-byte IV.
        EXPECT_EQ(parts[0].size(), 24);
        const QByteArray iv = QByteArray::fromBase64(parts[0]);
        const QByteArray cipher = QByteArray::fromBase64(parts[1]);
        // For n = 15 this is 16 bytes, for n = 16 it is 32.
        EXPECT_EQ(cipher.size(), 16 * (n / 16 + 1)) << n;
        // The key comes from the salt string as stored, in base64, not from its decoded bytes.
        const QByteArray clear = ctrByHand(SecureSharedPreferences::deriveKey(*salt), iv, cipher);
        // Each pad byte holds the pad length, from 1 to 16; for n = 40, pad = 8 and the clear text
        // is 48 bytes.
        const int pad = 16 - n % 16;
        EXPECT_EQ(clear, plain.toUtf8() + QByteArray(pad, char(pad))) << n;
    }
}

TEST_F(SecurePreferencesTest, SameTextTwiceIsStoredDifferently)
{
    SharedPreferences prefs(path());
    SecureSharedPreferences secure(prefs);
    secure.setString("a", "same");
    secure.setString("b", "same");
    // With the same key and IV, counter mode would give equal bytes, so differing stored forms
    // need a different IV for each write.
    EXPECT_NE(prefs.getString("secure_a"), prefs.getString("secure_b"));
    EXPECT_EQ(secure.getString("a"), "same");
    EXPECT_EQ(secure.getString("b"), "same");
}

TEST_F(SecurePreferencesTest, FileNeverHoldsThePlainSecretAndTheLogNeither)
{
    const QString secret = QStringLiteral("Tr0ub4dor&3-unique-secret");
    // Cleared first, so the history scanned below holds only this test's records.
    Global::logger().clear();
    {
        SharedPreferences prefs(path());
        SecureSharedPreferences secure(prefs);
        ASSERT_TRUE(secure.setString("qelto.rcloneConfigPassword", secret));
        secure.getString("qelto.rcloneConfigPassword");
    }
    const QByteArray bytes = fileBytes();
    EXPECT_FALSE(bytes.contains(secret.toUtf8()));
    // Neither the raw UTF-8 nor its plain base64 may appear in the file.
    EXPECT_FALSE(bytes.contains(secret.toUtf8().toBase64()));
    // Only the key name is visible, with the secure_ prefix.
    EXPECT_TRUE(bytes.contains("secure_qelto.rcloneConfigPassword"));
    for (const auto& record : Global::logger().history())
        EXPECT_FALSE(record.message.contains(secret));
}

TEST_F(SecurePreferencesTest, UnreadableValuesReadAsAbsentAndAreLoggedWithoutContent)
{
    SharedPreferences prefs(path());
    SecureSharedPreferences secure(prefs);
    ASSERT_TRUE(secure.setString("good", "value"));
    const QString stored = *prefs.getString("secure_good");
    const QByteArray inner = QByteArray::fromBase64(stored.toLatin1());

    // Each entry breaks the stored form in one way: an extra ':' part, no ':' at all, text that is
    // not base64, the inner text cut by 4 characters, and an empty value.
    const QList<std::pair<const char*, QString>> bad{
        {"threeParts", QString::fromLatin1((inner + ":AAAA").toBase64())},
        {"onePart", QString::fromLatin1(inner.split(':').first().toBase64())},
        {"notBase64", QStringLiteral("%%%not*base64%%%")},
        {"truncatedCipher", QString::fromLatin1((inner.left(inner.size() - 4)).toBase64())},
        {"empty", QString()},
    };
    for (const auto& [key, value] : bad) {
        Global::logger().clear();
        // Written through the plain store under the prefixed name, where the secure store looks
        // for it.
        prefs.setString(QStringLiteral("secure_") + key, value);
        EXPECT_FALSE(secure.getString(key).has_value()) << key;
        // The log must name the key but never contain the stored value; an empty value is left out
        // of that check because every message contains it.
        EXPECT_TRUE(logContains(QString::fromLatin1(key))) << key;
        for (const auto& record : Global::logger().history())
            EXPECT_FALSE(!value.isEmpty() && record.message.contains(value)) << key;
    }
    // decrypt itself throws on the three-part form, while getString reports the same input as
    // absent.
    EXPECT_THROW(secure.decrypt(QString::fromLatin1((inner + ":AAAA").toBase64())), std::runtime_error);
    // The broken entries leave other keys readable.
    EXPECT_EQ(secure.getString("good"), "value");
}

TEST_F(SecurePreferencesTest, ANewSaltMakesOldValuesUnreadable)
{
    {
        SharedPreferences prefs(path());
        SecureSharedPreferences secure(prefs);
        secure.setString("k", "value");
        // The salt is removed while this store is still open; the next store on the file must
        // create a new one.
        prefs.remove("secure_salt");
    }
    SharedPreferences prefs(path());
    SecureSharedPreferences secure(prefs);
    EXPECT_TRUE(prefs.containsKey("secure_salt"));
    // Nearly always nothing; a wrong key can by chance end in valid padding.
    const auto read = secure.getString("k");
    // A different salt gives a different key, so the old cipher text decrypts to other bytes.
    EXPECT_NE(read, std::optional<QString>("value"));
}

TEST_F(SecurePreferencesTest, RemoveDeletesTheStoredValue)
{
    SharedPreferences prefs(path());
    SecureSharedPreferences secure(prefs);
    secure.setString("k", "v");
    EXPECT_TRUE(secure.containsKey("k"));
    EXPECT_TRUE(secure.remove("k"));
    // remove deletes the prefixed entry from the underlying store.
    EXPECT_FALSE(prefs.containsKey("secure_k"));
    EXPECT_FALSE(secure.getString("k").has_value());
}

TEST_F(SecurePreferencesTest, StoreWithoutSaltFailsWritesInsteadOfLosingThem)
{
    // A configuration folder that cannot be created: no salt can be stored.
    QFile blocker(_dir.filePath("blocked"));
    // A plain file named blocked stands where the folder must go, so creating the folder fails.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SharedPreferences prefs(_dir.filePath("blocked/preferences.json"));
    SecureSharedPreferences secure(prefs);
    // Without a stored salt the store is not ready; setString then returns false and nothing reads
    // back.
    EXPECT_FALSE(secure.isReady());
    EXPECT_FALSE(secure.setString("k", "v"));
    EXPECT_FALSE(secure.getString("k").has_value());
}

TEST_F(SecurePreferencesTest, TwoProcessesStartingTogetherShareOneSalt)
{
    QList<QProcess*> children;
    // Four copies of this binary, each running only the child test, race to create the salt.
    for (int i = 0; i < 4; ++i) {
        auto* process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildFileEnv, path());
        env.insert(kChildNameEnv, "child" + QString::number(i));
        process->setProcessEnvironment(env);
        // start does not wait, so all four are launched before any is waited on.
        process->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SecurePreferencesChild.OpenAndWrite"});
        children << process;
    }
    for (QProcess* child : children) {
        // Up to 60 s per child; on a non-zero exit the child's output is shown.
        ASSERT_TRUE(child->waitForFinished(60000));
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
        delete child;
    }
    SharedPreferences prefs(path());
    SecureSharedPreferences secure(prefs);
    // Every value must decrypt with the one salt now in the file; a child that wrote with a salt
    // that was later replaced would fail here.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(secure.getString("child" + QString::number(i)), "secret of child" + QString::number(i)) << i;
}

TEST(SecurePreferencesIdentity, DeviceIdentifierIsStable)
{
    // Only the shape is checked: a "unix" prefix, an underscore, and the same result on each call.
    const QString id = SecureSharedPreferences::deviceIdentifier();
    EXPECT_TRUE(id.startsWith("unix"));
    EXPECT_TRUE(id.contains('_'));
    EXPECT_EQ(SecureSharedPreferences::deviceIdentifier(), id);
    // deriveKey gives 32 bytes, the AES-256 key size ctrByHand needs; equal salts give equal keys
    // and different salts different keys.
    EXPECT_EQ(SecureSharedPreferences::deriveKey("salt").size(), 32);
    EXPECT_EQ(SecureSharedPreferences::deriveKey("salt"), SecureSharedPreferences::deriveKey("salt"));
    EXPECT_NE(SecureSharedPreferences::deriveKey("salt"), SecureSharedPreferences::deriveKey("other"));
}
