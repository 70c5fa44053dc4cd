/*
 * Hashes signature texts with MD5.
 */
#include "engine/storage/engine_object/engine_signature.h"

#include "engine/library/md5.h"

namespace kura {

TSignatureDigest SignatureDigest(std::string_view signature) { return DigestString(signature); }

const TSignatureDigest& DefaultSignatureDigest() {
  // Computed once, on the first call; later calls return the same object.
  static const TSignatureDigest digest = SignatureDigest(kDefaultEngineSignature);
  return digest;
}

}  // namespace kura
