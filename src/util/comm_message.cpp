/*
 * Turns outgoing text into newline-terminated Latin-1 frames and splits incoming bytes back into
 * lines, keeping an unfinished line between calls until its break arrives. Keys are compared
 * through their SHA-256 digests with a constant-time memory compare.
 */
#include "util/comm_message.h"

#include <QCryptographicHash>

#include <openssl/crypto.h>

namespace comm_message {

QByteArray frame(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    bytes.replace('\r', ' ');
    bytes.replace('\n', ' ');
    bytes.append('\n');
    return bytes;
}

QStringList LineBuffer::feed(const QByteArray& bytes)
{
    QStringList lines;
    if (_overflowed)
        return lines;
    _pending.append(bytes);
    qsizetype start = 0;
    // Example: feeding "ab\ncd" yields ["ab"] and leaves "cd" pending; a later "e\n" then yields
    // ["cde"].
    for (qsizetype end = _pending.indexOf('\n', start); end >= 0; end = _pending.indexOf('\n', start)) {
        const QString line = QString::fromLatin1(_pending.mid(start, end - start)).trimmed();
        if (!line.isEmpty())
            lines.append(line);
        start = end + 1;
    }
    // Only the unfinished tail after the last break is kept for the next call.
    _pending.remove(0, start);
    // The check runs after complete lines are taken out, so only a single unbroken line can trip
    // it; from then on every feed returns nothing.
    if (_pending.size() > kMaxLineLength) {
        _overflowed = true;
        _pending.clear();
    }
    return lines;
}

bool keysEqual(const QString& a, const QString& b)
{
    // Hashing first gives two equal-length values, whatever the lengths of
    // the keys, for the constant-time comparison.
    const QByteArray ha = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray hb = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    return CRYPTO_memcmp(ha.constData(), hb.constData(), size_t(ha.size())) == 0;
}

}  // namespace comm_message
