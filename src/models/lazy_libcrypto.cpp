// The libcrypto functions the program calls, loaded on their first use (Linux builds only; see
// src/CMakeLists.txt). Linked directly, libcrypto is mapped and relocated at every start, which
// costs a megabyte and a half of memory before the first window is painted, for the few
// registration-file and camera-password operations that may come much later or never.
//
// Each function here has OpenSSL's own prototype and hands its call to the library's function of
// the same name. When the library or the function cannot be loaded, the call fails the way
// OpenSSL reports a failure of that function (a null pointer, 0 for a failed step), so every
// caller's existing failure path handles it; freeing is then a no-op, as nothing was allocated.
// The one function without a failure value, OPENSSL_cleanse, wipes the memory itself.

#include <QLibrary>
#include <QLoggingCategory>
#include <QMutex>

// The C library's headers first, outside the hidden block below, so that only OpenSSL's own
// declarations take its visibility.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// Hidden: the definitions serve this program's own calls only. Were they exported, a program that
// also links libcrypto itself (the tests' fake camera) would have the library's internal calls
// routed through here.
#pragma GCC visibility push(hidden)
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rsa.h>
#pragma GCC visibility pop

Q_LOGGING_CATEGORY(lcLazyLibcrypto, "lazy_libcrypto")

namespace {

QFunctionPointer resolve(const char *name)
{
    static QMutex mutex;
    const QMutexLocker locker(&mutex);
    // The library stays loaded until the program ends: the resolved functions point into it.
    static QLibrary *library = nullptr;
    static bool loaded = false;
    if (!library) {
        library = new QLibrary(QStringLiteral("crypto"), 3);
        loaded = library->load();
        if (!loaded)
            qCWarning(lcLazyLibcrypto).noquote()
                << "The cipher library cannot be loaded:" << library->errorString();
    }
    if (!loaded)
        return nullptr;
    const QFunctionPointer function = library->resolve(name);
    if (!function)
        qCWarning(lcLazyLibcrypto).noquote() << "The cipher library has no" << name;
    return function;
}

template<typename Function>
Function resolveAs(const char *name)
{
    return reinterpret_cast<Function>(resolve(name));
}

} // namespace

// The library's function of the same name, looked up once (a null pointer when it is missing).
#define ORVANE_REAL(name) static const auto real = resolveAs<decltype(&name)>(#name)

// ---- The registration-file cipher (AES-256-GCM) ----

EVP_CIPHER_CTX *EVP_CIPHER_CTX_new(void)
{
    ORVANE_REAL(EVP_CIPHER_CTX_new);
    return real ? real() : nullptr;
}

void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *ctx)
{
    ORVANE_REAL(EVP_CIPHER_CTX_free);
    if (real)
        real(ctx);
}

int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr)
{
    ORVANE_REAL(EVP_CIPHER_CTX_ctrl);
    return real ? real(ctx, type, arg, ptr) : 0;
}

const EVP_CIPHER *EVP_aes_256_gcm(void)
{
    ORVANE_REAL(EVP_aes_256_gcm);
    return real ? real() : nullptr;
}

int EVP_EncryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                       const unsigned char *iv)
{
    ORVANE_REAL(EVP_EncryptInit_ex);
    return real ? real(ctx, cipher, impl, key, iv) : 0;
}

int EVP_EncryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl)
{
    ORVANE_REAL(EVP_EncryptUpdate);
    return real ? real(ctx, out, outl, in, inl) : 0;
}

int EVP_EncryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl)
{
    ORVANE_REAL(EVP_EncryptFinal_ex);
    return real ? real(ctx, out, outl) : 0;
}

int EVP_DecryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                       const unsigned char *iv)
{
    ORVANE_REAL(EVP_DecryptInit_ex);
    return real ? real(ctx, cipher, impl, key, iv) : 0;
}

int EVP_DecryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl)
{
    ORVANE_REAL(EVP_DecryptUpdate);
    return real ? real(ctx, out, outl, in, inl) : 0;
}

int EVP_DecryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *outm, int *outl)
{
    ORVANE_REAL(EVP_DecryptFinal_ex);
    return real ? real(ctx, outm, outl) : 0;
}

void OPENSSL_cleanse(void *ptr, size_t len)
{
    ORVANE_REAL(OPENSSL_cleanse);
    if (real) {
        real(ptr, len);
        return;
    }
    // Without the library the secret must still go: a write through a volatile pointer, which
    // the compiler cannot drop as a store to memory that is not read again.
    volatile unsigned char *bytes = static_cast<volatile unsigned char *>(ptr);
    for (size_t i = 0; i < len; ++i)
        bytes[i] = 0;
}

// ---- The camera's RSA key (the admin password sent to a camera) ----

void BN_free(BIGNUM *a)
{
    ORVANE_REAL(BN_free);
    if (real)
        real(a);
}

int BN_hex2bn(BIGNUM **a, const char *str)
{
    ORVANE_REAL(BN_hex2bn);
    return real ? real(a, str) : 0;
}

int BN_num_bits(const BIGNUM *a)
{
    ORVANE_REAL(BN_num_bits);
    return real ? real(a) : 0;
}

OSSL_PARAM_BLD *OSSL_PARAM_BLD_new(void)
{
    ORVANE_REAL(OSSL_PARAM_BLD_new);
    return real ? real() : nullptr;
}

void OSSL_PARAM_BLD_free(OSSL_PARAM_BLD *bld)
{
    ORVANE_REAL(OSSL_PARAM_BLD_free);
    if (real)
        real(bld);
}

int OSSL_PARAM_BLD_push_BN(OSSL_PARAM_BLD *bld, const char *key, const BIGNUM *bn)
{
    ORVANE_REAL(OSSL_PARAM_BLD_push_BN);
    return real ? real(bld, key, bn) : 0;
}

OSSL_PARAM *OSSL_PARAM_BLD_to_param(OSSL_PARAM_BLD *bld)
{
    ORVANE_REAL(OSSL_PARAM_BLD_to_param);
    return real ? real(bld) : nullptr;
}

void OSSL_PARAM_free(OSSL_PARAM *p)
{
    ORVANE_REAL(OSSL_PARAM_free);
    if (real)
        real(p);
}

EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_name(OSSL_LIB_CTX *libctx, const char *name, const char *propquery)
{
    ORVANE_REAL(EVP_PKEY_CTX_new_from_name);
    return real ? real(libctx, name, propquery) : nullptr;
}

EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_pkey(OSSL_LIB_CTX *libctx, EVP_PKEY *pkey, const char *propquery)
{
    ORVANE_REAL(EVP_PKEY_CTX_new_from_pkey);
    return real ? real(libctx, pkey, propquery) : nullptr;
}

void EVP_PKEY_CTX_free(EVP_PKEY_CTX *ctx)
{
    ORVANE_REAL(EVP_PKEY_CTX_free);
    if (real)
        real(ctx);
}

int EVP_PKEY_fromdata_init(EVP_PKEY_CTX *ctx)
{
    ORVANE_REAL(EVP_PKEY_fromdata_init);
    return real ? real(ctx) : 0;
}

int EVP_PKEY_fromdata(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey, int selection, OSSL_PARAM params[])
{
    ORVANE_REAL(EVP_PKEY_fromdata);
    return real ? real(ctx, ppkey, selection, params) : 0;
}

void EVP_PKEY_free(EVP_PKEY *pkey)
{
    ORVANE_REAL(EVP_PKEY_free);
    if (real)
        real(pkey);
}

int EVP_PKEY_encrypt_init(EVP_PKEY_CTX *ctx)
{
    ORVANE_REAL(EVP_PKEY_encrypt_init);
    return real ? real(ctx) : 0;
}

int EVP_PKEY_CTX_set_rsa_padding(EVP_PKEY_CTX *ctx, int pad_mode)
{
    ORVANE_REAL(EVP_PKEY_CTX_set_rsa_padding);
    return real ? real(ctx, pad_mode) : 0;
}

int EVP_PKEY_encrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen, const unsigned char *in, size_t inlen)
{
    ORVANE_REAL(EVP_PKEY_encrypt);
    return real ? real(ctx, out, outlen, in, inlen) : 0;
}
