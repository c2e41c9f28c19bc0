/*
 * Encrypts a short secret with an RSA public key that arrives as two hexadecimal texts. `encrypt`
 * has `isHex` vet both texts, turns them into big numbers, checks the secret's length against the
 * modulus, then builds an OpenSSL key from the numbers and encrypts with it. A check that fails on
 * the way raises `LAPIEncryptionException`, so the caller gets a whole ciphertext or none. Nothing
 * is kept between calls.
 */
#include "models/camera_rsa.h"

#include "models/local_device_error.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

namespace CameraRsa {

// Hexadecimal digits only, decided without <cctype>: its functions are undefined for values
// outside unsigned char, and the camera's texts can hold any character.
bool isHex(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Plain ASCII ranges, so digits of other scripts, signs, spaces and a "0x" prefix are all
        // refused.
        const bool digit = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')
                           || (u >= u'A' && u <= u'F');
        if (!digit)
            return false;
    }
    return true;
}

// RSAES-PKCS1-v1_5 with the public key (n, e) given as hexadecimal texts.
QByteArray encrypt(const QString &modulusHex, const QString &exponentHex, const QByteArray &plain)
{
    // Must come before the conversion: `BN_hex2bn` stops at the first character that is not a
    // digit and would quietly yield a shorter number.
    if (!isHex(modulusHex) || !isHex(exponentHex))
        throw LAPIEncryptionException(QStringLiteral("the camera's key is not hexadecimal"));
    const auto bnFree = [](BIGNUM *b) { BN_free(b); };
    BIGNUM *rawN = nullptr;
    BIGNUM *rawE = nullptr;
    BN_hex2bn(&rawN, modulusHex.toLatin1().constData());
    BN_hex2bn(&rawE, exponentHex.toLatin1().constData());
    // Owned before the null check, so that if only one text converts, its number is still freed
    // when the exception leaves.
    std::unique_ptr<BIGNUM, decltype(bnFree)> n(rawN, bnFree);
    std::unique_ptr<BIGNUM, decltype(bnFree)> e(rawE, bnFree);
    if (!n || !e)
        throw LAPIEncryptionException(QStringLiteral("the camera's key cannot be read"));
    const int modulusBytes = BN_num_bytes(n.get());
    // This padding takes at least 11 bytes of the block: a 128-byte modulus leaves room for 117
    // bytes of secret.
    if (plain.size() > modulusBytes - 11)
        throw LAPIEncryptionException(QStringLiteral("the secret is too long for the camera's key"));

    // The builder refers to `n` and `e` without copying them, so both must live until
    // `OSSL_PARAM_BLD_to_param` has run.
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(),
                                                                           OSSL_PARAM_BLD_free);
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        throw LAPIEncryptionException(QStringLiteral("the camera's key cannot be used"));
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
        OSSL_PARAM_BLD_to_param(builder.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> fromCtx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY *rawKey = nullptr;
    if (!params || !fromCtx || EVP_PKEY_fromdata_init(fromCtx.get()) <= 0
        || EVP_PKEY_fromdata(fromCtx.get(), &rawKey, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        throw LAPIEncryptionException(QStringLiteral("the camera's key cannot be used"));
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(rawKey, EVP_PKEY_free);

    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), EVP_PKEY_CTX_free);
    size_t length = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(plain.constData());
    // With no output buffer, the last call only reports in `length` how many bytes to reserve.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0
        || EVP_PKEY_encrypt(ctx.get(), nullptr, &length, in, size_t(plain.size())) <= 0)
        throw LAPIEncryptionException(QStringLiteral("the secret cannot be encrypted"));
    QByteArray cipher(qsizetype(length), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &length, in,
                         size_t(plain.size()))
        <= 0)
        throw LAPIEncryptionException(QStringLiteral("the secret cannot be encrypted"));
    // The second call sets `length` to the bytes really written, which may be fewer than those
    // reserved.
    cipher.truncate(qsizetype(length));
    return cipher;
}

} // namespace CameraRsa
