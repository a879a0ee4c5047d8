#include "platform/CodeSignature.h"

#include <QMutex>

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr qsizetype SignatureSize = 64;
constexpr qsizetype PublicKeySize = 32;
const QByteArray SignatureMarker("PELMSIG1");

QMutex g_keyLock;
QByteArray g_key(PELMORA_CLIENT_SIGNING_KEY);

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

QByteArray ClientSigningKey()
{
    QMutexLocker l(&g_keyLock);
    return g_key;
}

void SetClientSigningKey(const QByteArray& publicKeyBase64)
{
    QMutexLocker l(&g_keyLock);
    g_key = publicKeyBase64;
}

QString VerifySignedProgram(const QByteArray& signedProgram, const QByteArray& publicKeyBase64)
{
    if (publicKeyBase64.trimmed().isEmpty()) return QStringLiteral("This client has no key to check upgrades with.");
    const auto key = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != PublicKeySize) return QStringLiteral("The upgrade key of this client is not valid.");

    const qsizetype trailer = SignatureSize + SignatureMarker.size();
    if (signedProgram.size() <= trailer || !signedProgram.endsWith(SignatureMarker))
        return QStringLiteral("The program carries no signature.");
    const qsizetype programSize = signedProgram.size() - trailer;

    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.decoded.constData()),
        static_cast<size_t>(key.decoded.size())));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) return QStringLiteral("The upgrade key of this client is not valid.");
    const auto* data = reinterpret_cast<const unsigned char*>(signedProgram.constData());
    // Ed25519 signs the message in one pass: no digest is named.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), data + programSize, SignatureSize, data, static_cast<size_t>(programSize)) != 1)
        return QStringLiteral("The program's signature does not match.");
    return QString();
}
