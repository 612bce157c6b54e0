// SPDX-License-Identifier: Apache-2.0
#include "web/accounts/secrets.h"

#include <sodium.h>

namespace secrets {

bool init() {
    return sodium_init() >= 0;
}

QByteArray hash_password(const QByteArray& password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(
            out, password.constData(), static_cast<unsigned long long>(password.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return {};
    }
    return QByteArray(out);
}

bool verify_password(const QByteArray& hash, const QByteArray& password) {
    if (hash.isEmpty()) return false;
    return crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

QByteArray new_token() {
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(raw), sizeof raw).toHex();
    sodium_memzero(raw, sizeof raw);
    return hex;
}

QByteArray token_hash(const QByteArray& token) {
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.constData()),
                       static_cast<unsigned long long>(token.size()), nullptr, 0);
    return QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex();
}

bool same(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

}  // namespace secrets
