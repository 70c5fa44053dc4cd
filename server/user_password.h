// Password hashes of the server's user accounts: a per-user random salt and iterated MD5, stored
// as "md5i$<iterations>$<salt hex>$<hash hex>". Plain passwords are never stored.
//
// hash_0 = MD5(salt || password); hash_i = MD5(hash_(i-1) || salt || password). Iterating makes
// every guess cost as many digests; the salt makes equal passwords hash differently.
//
// Thread-safety: plain functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kura::server {

inline constexpr uint32_t kDefaultHashIterations = 20000;

// A new stored hash of password with a fresh random salt.
std::string HashUserPassword(const std::string& password,
                             uint32_t iterations = kDefaultHashIterations);

// The stored form for a given salt (hexadecimal text), for tests and for verifying.
std::string HashUserPasswordWithSalt(const std::string& password, const std::string& saltHex,
                                     uint32_t iterations);

// The iteration count of a stored hash; 0 for a malformed stored text.
uint32_t UserPasswordIterations(const std::string& stored);

// True when password hashes to stored; false for a malformed stored text. The comparison takes
// the same time wherever the texts differ.
bool VerifyUserPassword(const std::string& stored, const std::string& password);

}  // namespace kura::server
