// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>

// Passwords and tokens through libsodium. Passwords are kept as Argon2id hashes with the
// interactive limits; tokens are 256 random bits handed out once and kept only as a hash,
// so that a copy of the database opens no session.
namespace secrets {

// Must succeed before anything else here is used (libsodium's own start-up).
bool init();

// An Argon2id hash string of `password` (empty when memory runs out).
QByteArray hash_password(const QByteArray& password);
bool verify_password(const QByteArray& hash, const QByteArray& password);

// A fresh random token as 64 lowercase hex digits.
QByteArray new_token();
// How a token is stored: a keyless BLAKE2b-256 hash, hex. Tokens are random, so no
// salt or slow hash is needed.
QByteArray token_hash(const QByteArray& token);
// Comparison in time independent of where the texts differ.
bool same(const QByteArray& a, const QByteArray& b);

}  // namespace secrets
