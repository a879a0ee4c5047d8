/*
 * Checks a signature appended to program bytes with Ed25519. OpenSSL's crypto library is loaded at
 * run time on the first check. The public key is a mutex-guarded global that starts from the build
 * setting and can be replaced. VerifySignedProgram checks the key and the trailer first, then
 * loads the library, then builds a key and a verify context owned by unique_ptrs that call the
 * loaded free functions.
 */
#include "platform/CodeSignature.h"

#include "platform/LibraryFunctions.h"

#include <QMutex>

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr qsizetype SignatureSize = 64;
constexpr qsizetype PublicKeySize = 32;
const QByteArray SignatureMarker("PELMSIG1");

// Both ClientSigningKey and SetClientSigningKey take this lock, so a key replaced on another
// thread is never read half-written.
QMutex g_keyLock;
QByteArray g_key(PELMORA_CLIENT_SIGNING_KEY);

// OpenSSL's crypto library, loaded at the first check: only an upgrade needs it.
struct TCrypto {
    decltype(&::EVP_PKEY_new_raw_public_key) pkey_new_raw_public_key = nullptr;
    decltype(&::EVP_PKEY_free) pkey_free = nullptr;
    decltype(&::EVP_MD_CTX_new) md_ctx_new = nullptr;
    decltype(&::EVP_MD_CTX_free) md_ctx_free = nullptr;
    decltype(&::EVP_DigestVerifyInit) digest_verify_init = nullptr;
    decltype(&::EVP_DigestVerify) digest_verify = nullptr;
};

// The lambda resolves each function by name and returns the loader's error text. When loading
// fails, Crypto returns null and error says why.
const TCrypto* Crypto(QString& error)
{
    return LoadOnce<TCrypto>(
        [](TCrypto& crypto) {
            TLibraryFunctions library(QStringLiteral("crypto"), 3);
            library.Resolve(crypto.pkey_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
            library.Resolve(crypto.pkey_free, "EVP_PKEY_free");
            library.Resolve(crypto.md_ctx_new, "EVP_MD_CTX_new");
            library.Resolve(crypto.md_ctx_free, "EVP_MD_CTX_free");
            library.Resolve(crypto.digest_verify_init, "EVP_DigestVerifyInit");
            library.Resolve(crypto.digest_verify, "EVP_DigestVerify");
            return library.Error();
        },
        error);
}

// The deleters carry the resolved free functions, since the library is loaded at run time and its
// functions cannot be named directly.
struct PkeyDeleter {
    decltype(&::EVP_PKEY_free) free;
    void operator()(EVP_PKEY* k) const { free(k); }
};
struct MdCtxDeleter {
    decltype(&::EVP_MD_CTX_free) free;
    void operator()(EVP_MD_CTX* c) const { free(c); }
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
    // Whitespace around the key is ignored, so a key of only spaces also refuses every program.
    if (publicKeyBase64.trimmed().isEmpty()) return QStringLiteral("This client has no key to check upgrades with.");
    // AbortOnBase64DecodingErrors makes a stray character fail the decoding rather than being
    // skipped, and the raw key must be exactly 32 bytes.
    const auto key = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != PublicKeySize) return QStringLiteral("The upgrade key of this client is not valid.");

    // trailer is 64 + 8 = 72. A 1000-byte file gives a program of 928 bytes, a signature at bytes
    // 928 to 991 and the marker at 992 to 999. The file must be longer than 72 bytes, so at least
    // one program byte is signed.
    const qsizetype trailer = SignatureSize + SignatureMarker.size();
    if (signedProgram.size() <= trailer || !signedProgram.endsWith(SignatureMarker))
        return QStringLiteral("The program carries no signature.");
    const qsizetype programSize = signedProgram.size() - trailer;

    QString error;
    const TCrypto* loaded = Crypto(error);
    // The key and the trailer are checked first, so those refusals need no OpenSSL.
    if (!loaded) return QStringLiteral("The signature cannot be checked: ") + error;
    const TCrypto& crypto = *loaded;
    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(crypto.pkey_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.decoded.constData()),
        static_cast<size_t>(key.decoded.size())), PkeyDeleter{crypto.pkey_free});
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(crypto.md_ctx_new(), MdCtxDeleter{crypto.md_ctx_free});
    // A key the library rejects comes back null, and a null unique_ptr never calls its deleter.
    if (!pkey || !ctx) return QStringLiteral("The upgrade key of this client is not valid.");
    const auto* data = reinterpret_cast<const unsigned char*>(signedProgram.constData());
    // Ed25519 signs the message in one pass: no digest is named.
    if (crypto.digest_verify_init(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        crypto.digest_verify(ctx.get(), data + programSize, SignatureSize, data, static_cast<size_t>(programSize)) != 1)
        return QStringLiteral("The program's signature does not match.");
    return QString();
}
