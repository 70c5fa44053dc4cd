/*
 * Turns a password into a text record of scheme, iteration count, salt and iterated MD5 digest,
 * and checks a password against such a record. The record carries its own count and salt, so a
 * check reads them back, builds the record again from the given password and compares the two
 * texts whole. A record that can't be parsed yields a count of 0, which ends the check with false.
 */
#include "server/user_password.h"

#include <cstdlib>
#include <vector>

#include "engine/library/md5.h"
#include "platform/os_identity.h"

namespace kura::server {

namespace {

std::string toHex(const uint8_t* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

bool fromHex(const std::string& text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    long value = std::strtol(pair, &end, 16);
    // Both characters must be consumed: "1f" gives 31, while "1g" stops after one digit and is
    // refused.
    if (end != pair + 2) return false;
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// Round one digests salt then password; each later round digests the previous digest, salt and
// password, so a count of 1 skips the loop. Changing this order invalidates stored records.
std::string iteratedDigest(const std::vector<uint8_t>& salt, const std::string& password,
                           uint32_t iterations) {
  TMD5Context context;
  TMD5Digest digest;
  MD5Init(context);
  MD5Update(context, salt.data(), salt.size());
  MD5Update(context, password.data(), password.size());
  MD5Final(context, digest);
  for (uint32_t i = 1; i < iterations; ++i) {
    MD5Init(context);
    MD5Update(context, digest.data(), digest.size());
    MD5Update(context, salt.data(), salt.size());
    MD5Update(context, password.data(), password.size());
    MD5Final(context, digest);
  }
  return toHex(digest.data(), digest.size());
}

}  // namespace

std::string HashUserPasswordWithSalt(const std::string& password, const std::string& saltHex,
                                     uint32_t iterations) {
  std::vector<uint8_t> salt;
  // An empty result means failure: odd-length or non-hex salt, or no iterations.
  if (!fromHex(saltHex, salt) || iterations == 0) return "";
  return "md5i$" + std::to_string(iterations) + "$" + saltHex + "$" +
         iteratedDigest(salt, password, iterations);
}

std::string HashUserPassword(const std::string& password, uint32_t iterations) {
  // 16 random bytes: the MD5 of a random GUID (from the system's random source).
  TMD5Digest salt = DigestString(NewGUIDString());
  return HashUserPasswordWithSalt(password, toHex(salt.data(), salt.size()), iterations);
}

uint32_t UserPasswordIterations(const std::string& stored) {
  // md5i$<iterations>$<salt>$<hash>
  size_t first = stored.find('$');
  size_t second = stored.find('$', first + 1);
  size_t third = stored.find('$', second + 1);
  // All three are tested because npos + 1 wraps to 0, so a search after a missing '$' starts over
  // and may find an earlier one.
  if (first == std::string::npos || second == std::string::npos || third == std::string::npos ||
      stored.substr(0, first) != "md5i") {
    return 0;
  }
  std::string countText = stored.substr(first + 1, second - first - 1);
  char* end = nullptr;
  unsigned long iterations = std::strtoul(countText.c_str(), &end, 10);
  // Counts above 10000000 read as 0, so a record made with more doesn't verify.
  if (countText.empty() || *end != 0 || iterations == 0 || iterations > 10000000) return 0;
  return static_cast<uint32_t>(iterations);
}

bool VerifyUserPassword(const std::string& stored, const std::string& password) {
  uint32_t iterations = UserPasswordIterations(stored);
  if (iterations == 0) return false;
  size_t second = stored.find('$', stored.find('$') + 1);
  size_t third = stored.find('$', second + 1);
  std::string computed =
      HashUserPasswordWithSalt(password, stored.substr(second + 1, third - second - 1), iterations);
  // Also catches the empty text returned for a bad salt.
  if (computed.size() != stored.size()) return false;
  unsigned difference = 0;
  for (size_t i = 0; i < stored.size(); ++i) {
    // Differences accumulate without an early exit, so the loop's length doesn't depend on where
    // the texts first differ.
    difference |= static_cast<unsigned char>(computed[i] ^ stored[i]);
  }
  return difference == 0;
}

}  // namespace kura::server
