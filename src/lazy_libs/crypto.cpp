// libcrypto's functions that the program calls: the digests, the HMACs,
// the certificates the utilities read and the update's signature check.
// Ours first, outside the hidden block: only the library's own declarations
// take its visibility.
#include "lazy_libs/forward.h"

#pragma GCC visibility push(hidden)

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

extern "C" {

// Each function here bears the name and signature of libcrypto's own, so the program's calls land
// here and are passed on to the function `QM_LAZY_REAL` yields. Arguments and results pass through
// unchanged, so OpenSSL's rules of ownership and failure hold for the callers. The headers above
// declare the same C functions, so a signature that differs in its parameters does not compile.
const unsigned char* ASN1_STRING_get0_data(const ASN1_STRING* x) {
    return QM_LAZY_REAL(Crypto, ASN1_STRING_get0_data)(x);
}
// The string's bytes need not end in a zero and may contain one, so callers bound them by this
// length.
int ASN1_STRING_length(const ASN1_STRING* x) { return QM_LAZY_REAL(Crypto, ASN1_STRING_length)(x); }
int ASN1_STRING_type(const ASN1_STRING* x) { return QM_LAZY_REAL(Crypto, ASN1_STRING_type)(x); }
// Fills `tm` in UTC, not local time; a null `s` stands for the current time.
int ASN1_TIME_to_tm(const ASN1_TIME* s, struct tm* tm) { return QM_LAZY_REAL(Crypto, ASN1_TIME_to_tm)(s, tm); }
void BASIC_CONSTRAINTS_free(BASIC_CONSTRAINTS* a) { QM_LAZY_REAL(Crypto, BASIC_CONSTRAINTS_free)(a); }
void BN_free(BIGNUM* a) { QM_LAZY_REAL(Crypto, BN_free)(a); }
// Leading zero bits do not count: 65537 gives 17.
int BN_num_bits(const BIGNUM* a) { return QM_LAZY_REAL(Crypto, BN_num_bits)(a); }
// Callers write `OPENSSL_free`, a macro that expands to this function with the file and line
// added.
void CRYPTO_free(void* ptr, const char* file, int line) { QM_LAZY_REAL(Crypto, CRYPTO_free)(ptr, file, line); }
// Zero means equal. Unlike `memcmp`, a nonzero result says nothing about order, so it cannot serve
// for sorting.
int CRYPTO_memcmp(const void* in_a, const void* in_b, size_t len) {
    return QM_LAZY_REAL(Crypto, CRYPTO_memcmp)(in_a, in_b, len);
}
// The error queue belongs to the thread. Clearing it before an operation keeps an older error from
// being taken for that operation's own.
void ERR_clear_error() { QM_LAZY_REAL(Crypto, ERR_clear_error)(); }
unsigned long ERR_peek_last_error() { return QM_LAZY_REAL(Crypto, ERR_peek_last_error)(); }
// Null when no text is known for the code, so callers need a fallback.
const char* ERR_reason_error_string(unsigned long e) { return QM_LAZY_REAL(Crypto, ERR_reason_error_string)(e); }
int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
               ENGINE* impl) {
    return QM_LAZY_REAL(Crypto, EVP_Digest)(data, count, md, size, type, impl);
}
// Ends the sequence of one init and any number of updates; the context needs a new init before it
// is used again. `md` must have room for the whole digest, 32 bytes for SHA-256.
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) {
    return QM_LAZY_REAL(Crypto, EVP_DigestFinal_ex)(ctx, md, s);
}
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
    return QM_LAZY_REAL(Crypto, EVP_DigestInit_ex)(ctx, type, impl);
}
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) {
    return QM_LAZY_REAL(Crypto, EVP_DigestUpdate)(ctx, d, cnt);
}
// Only 1 means that the signature matches. Errors can give negative values, so a plain truth test
// would take them for success.
int EVP_DigestVerify(EVP_MD_CTX* ctx, const unsigned char* sigret, size_t siglen, const unsigned char* tbs,
                     size_t tbslen) {
    return QM_LAZY_REAL(Crypto, EVP_DigestVerify)(ctx, sigret, siglen, tbs, tbslen);
}
// `type` must be null for keys such as Ed25519, whose scheme fixes its own hash. A context
// returned through `pctx` belongs to `ctx` and is not freed separately.
int EVP_DigestVerifyInit(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey) {
    return QM_LAZY_REAL(Crypto, EVP_DigestVerifyInit)(ctx, pctx, type, e, pkey);
}
void EVP_MAC_CTX_free(EVP_MAC_CTX* ctx) { QM_LAZY_REAL(Crypto, EVP_MAC_CTX_free)(ctx); }
// The context takes its own reference to `mac`, so the caller may release the fetched one as soon
// as this returns.
EVP_MAC_CTX* EVP_MAC_CTX_new(EVP_MAC* mac) { return QM_LAZY_REAL(Crypto, EVP_MAC_CTX_new)(mac); }
EVP_MAC* EVP_MAC_fetch(OSSL_LIB_CTX* libctx, const char* algorithm, const char* properties) {
    return QM_LAZY_REAL(Crypto, EVP_MAC_fetch)(libctx, algorithm, properties);
}
int EVP_MAC_final(EVP_MAC_CTX* ctx, unsigned char* out, size_t* outl, size_t outsize) {
    return QM_LAZY_REAL(Crypto, EVP_MAC_final)(ctx, out, outl, outsize);
}
void EVP_MAC_free(EVP_MAC* mac) { QM_LAZY_REAL(Crypto, EVP_MAC_free)(mac); }
// `params` is read up to its end marker, so the array must close with `OSSL_PARAM_construct_end`.
int EVP_MAC_init(EVP_MAC_CTX* ctx, const unsigned char* key, size_t keylen, const OSSL_PARAM params[]) {
    return QM_LAZY_REAL(Crypto, EVP_MAC_init)(ctx, key, keylen, params);
}
int EVP_MAC_update(EVP_MAC_CTX* ctx, const unsigned char* data, size_t datalen) {
    return QM_LAZY_REAL(Crypto, EVP_MAC_update)(ctx, data, datalen);
}
void EVP_MD_CTX_free(EVP_MD_CTX* ctx) { QM_LAZY_REAL(Crypto, EVP_MD_CTX_free)(ctx); }
EVP_MD_CTX* EVP_MD_CTX_new() { return QM_LAZY_REAL(Crypto, EVP_MD_CTX_new)(); }
// Drops one reference. A key from `X509_get0_pubkey` is borrowed from its certificate and must not
// be passed here.
void EVP_PKEY_free(EVP_PKEY* pkey) { QM_LAZY_REAL(Crypto, EVP_PKEY_free)(pkey); }
int EVP_PKEY_get_bits(const EVP_PKEY* pkey) { return QM_LAZY_REAL(Crypto, EVP_PKEY_get_bits)(pkey); }
// When `*bn` is null a number is allocated, which the caller releases with `BN_free`; the pointer
// must therefore be initialised before the call.
int EVP_PKEY_get_bn_param(const EVP_PKEY* pkey, const char* key_name, BIGNUM** bn) {
    return QM_LAZY_REAL(Crypto, EVP_PKEY_get_bn_param)(pkey, key_name, bn);
}
EVP_PKEY* EVP_PKEY_new_raw_public_key(int type, ENGINE* e, const unsigned char* pub, size_t len) {
    return QM_LAZY_REAL(Crypto, EVP_PKEY_new_raw_public_key)(type, e, pub, len);
}
// The digest getters return shared constant objects that callers do not free.
const EVP_MD* EVP_md5() { return QM_LAZY_REAL(Crypto, EVP_md5)(); }
const EVP_MD* EVP_sha1() { return QM_LAZY_REAL(Crypto, EVP_sha1)(); }
const EVP_MD* EVP_sha256() { return QM_LAZY_REAL(Crypto, EVP_sha256)(); }
const EVP_MD* EVP_sha384() { return QM_LAZY_REAL(Crypto, EVP_sha384)(); }
const EVP_MD* EVP_sha512() { return QM_LAZY_REAL(Crypto, EVP_sha512)(); }
void GENERAL_NAMES_free(GENERAL_NAMES* a) { QM_LAZY_REAL(Crypto, GENERAL_NAMES_free)(a); }
const char* OBJ_nid2ln(int n) { return QM_LAZY_REAL(Crypto, OBJ_nid2ln)(n); }
const char* OBJ_nid2sn(int n) { return QM_LAZY_REAL(Crypto, OBJ_nid2sn)(n); }
int OBJ_obj2nid(const ASN1_OBJECT* o) { return QM_LAZY_REAL(Crypto, OBJ_obj2nid)(o); }
// The result is the length the full text needs, which can exceed `buf_len`; the text was then cut
// short.
int OBJ_obj2txt(char* buf, int buf_len, const ASN1_OBJECT* a, int no_name) {
    return QM_LAZY_REAL(Crypto, OBJ_obj2txt)(buf, buf_len, a, no_name);
}
// The typed `sk_..._num` and `sk_..._value` helpers in OpenSSL's headers end in this pair. A null
// stack counts as -1, so a loop from 0 up to the count does nothing.
int OPENSSL_sk_num(const OPENSSL_STACK* a0) { return QM_LAZY_REAL(Crypto, OPENSSL_sk_num)(a0); }
void* OPENSSL_sk_value(const OPENSSL_STACK* a0, int a1) { return QM_LAZY_REAL(Crypto, OPENSSL_sk_value)(a0, a1); }
OSSL_PARAM OSSL_PARAM_construct_end() { return QM_LAZY_REAL(Crypto, OSSL_PARAM_construct_end)(); }
// The parameter stores the address of `buf`, not a copy, so the buffer must live until the
// parameters have been used. A `bsize` of 0 has the length measured from the string.
OSSL_PARAM OSSL_PARAM_construct_utf8_string(const char* key, char* buf, size_t bsize) {
    return QM_LAZY_REAL(Crypto, OSSL_PARAM_construct_utf8_string)(key, buf, bsize);
}
void X509_ALGOR_get0(const ASN1_OBJECT** paobj, int* pptype, const void** ppval, const X509_ALGOR* algor) {
    QM_LAZY_REAL(Crypto, X509_ALGOR_get0)(paobj, pptype, ppval, algor);
}
ASN1_STRING* X509_NAME_ENTRY_get_data(const X509_NAME_ENTRY* ne) {
    return QM_LAZY_REAL(Crypto, X509_NAME_ENTRY_get_data)(ne);
}
ASN1_OBJECT* X509_NAME_ENTRY_get_object(const X509_NAME_ENTRY* ne) {
    return QM_LAZY_REAL(Crypto, X509_NAME_ENTRY_get_object)(ne);
}
// Gives the number of the name component the entry belongs to; neighbouring entries with the same
// number form one multi-valued component.
int X509_NAME_ENTRY_set(const X509_NAME_ENTRY* ne) { return QM_LAZY_REAL(Crypto, X509_NAME_ENTRY_set)(ne); }
int X509_NAME_entry_count(const X509_NAME* name) { return QM_LAZY_REAL(Crypto, X509_NAME_entry_count)(name); }
int X509_NAME_get0_der(const X509_NAME* nm, const unsigned char** pder, size_t* pderlen) {
    return QM_LAZY_REAL(Crypto, X509_NAME_get0_der)(nm, pder, pderlen);
}
X509_NAME_ENTRY* X509_NAME_get_entry(const X509_NAME* name, int loc) {
    return QM_LAZY_REAL(Crypto, X509_NAME_get_entry)(name, loc);
}
int X509_PUBKEY_get0_param(ASN1_OBJECT** ppkalg, const unsigned char** pk, int* ppklen, X509_ALGOR** pa,
                           const X509_PUBKEY* pub) {
    return QM_LAZY_REAL(Crypto, X509_PUBKEY_get0_param)(ppkalg, pk, ppklen, pa, pub);
}
void X509_free(X509* a) { QM_LAZY_REAL(Crypto, X509_free)(a); }
// This and the other `get0` results point into the certificate, as do the issuer and subject names
// below, so they end with `X509_free`.
const ASN1_TIME* X509_get0_notAfter(const X509* x) { return QM_LAZY_REAL(Crypto, X509_get0_notAfter)(x); }
const ASN1_TIME* X509_get0_notBefore(const X509* x) { return QM_LAZY_REAL(Crypto, X509_get0_notBefore)(x); }
EVP_PKEY* X509_get0_pubkey(const X509* x) { return QM_LAZY_REAL(Crypto, X509_get0_pubkey)(x); }
const ASN1_INTEGER* X509_get0_serialNumber(const X509* x) { return QM_LAZY_REAL(Crypto, X509_get0_serialNumber)(x); }
void X509_get0_signature(const ASN1_BIT_STRING** psig, const X509_ALGOR** palg, const X509* x) {
    QM_LAZY_REAL(Crypto, X509_get0_signature)(psig, palg, x);
}
X509_PUBKEY* X509_get_X509_PUBKEY(const X509* x) { return QM_LAZY_REAL(Crypto, X509_get_X509_PUBKEY)(x); }
// A search starts with `lastpos` at -1 and goes on from the index it last returned; a negative
// result means no further match.
int X509_get_ext_by_NID(const X509* x, int nid, int lastpos) {
    return QM_LAZY_REAL(Crypto, X509_get_ext_by_NID)(x, nid, lastpos);
}
// The decoded object belongs to the caller and needs the free function of its type, such as
// `GENERAL_NAMES_free`. On null, `*crit` tells an absent extension (-1) from a repeated one (-2).
void* X509_get_ext_d2i(const X509* x, int nid, int* crit, int* idx) {
    return QM_LAZY_REAL(Crypto, X509_get_ext_d2i)(x, nid, crit, idx);
}
X509_NAME* X509_get_issuer_name(const X509* a) { return QM_LAZY_REAL(Crypto, X509_get_issuer_name)(a); }
X509_NAME* X509_get_subject_name(const X509* a) { return QM_LAZY_REAL(Crypto, X509_get_subject_name)(a); }
// Moves `*in` past the bytes it parsed, so callers pass a copy of their pointer if they still need
// the start.
X509* d2i_X509(X509** a, const unsigned char** in, long len) { return QM_LAZY_REAL(Crypto, d2i_X509)(a, in, len); }
// With a null `out` only the length is returned. With `*out` null a buffer is allocated for the
// caller to free; otherwise the bytes go to `*out`, which is moved past them.
int i2d_ASN1_INTEGER(const ASN1_INTEGER* a, unsigned char** out) {
    return QM_LAZY_REAL(Crypto, i2d_ASN1_INTEGER)(a, out);
}
int i2d_ASN1_TYPE(const ASN1_TYPE* a, unsigned char** out) { return QM_LAZY_REAL(Crypto, i2d_ASN1_TYPE)(a, out); }

}  // extern "C"

#pragma GCC visibility pop
