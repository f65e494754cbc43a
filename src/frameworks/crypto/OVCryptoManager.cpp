#include "frameworks/crypto/OVCryptoManager.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QString>

#include <cstring>
#include <vector>

QByteArray OVCryptoManager::randomBytes(int count) const {
    if (count <= 0) return {};
    // One draw from the system for the whole count: a draw per byte cost a system call each, for
    // every file the service stages.
    std::vector<quint32> words((std::size_t(count) + sizeof(quint32) - 1) / sizeof(quint32));
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    QByteArray out(count, Qt::Uninitialized);
    std::memcpy(out.data(), words.data(), std::size_t(count));
    return out;
}

QByteArray OVCryptoManager::passwordHash(const QString& password, const QByteArray& salt, int iterations) const {
    QByteArray digest = salt + password.toUtf8();
    for (int i = 0; i < qMax(1, iterations); ++i)
        digest = QCryptographicHash::hash(salt + digest, QCryptographicHash::Sha256);
    return digest;
}

bool OVCryptoManager::constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
