// The engine signature: a text whose MD5 digest every table header, backup file, table stream and
// remote message carries, so that files of another engine are recognised as not valid.
//
// Plain functions, safe to call from any thread.
#pragma once

#include <string_view>

#include "engine/library/md5.h"

namespace kura {

// The 16-byte MD5 digest of a signature text.
using TSignatureDigest = TMD5Digest;

// The signature of a fresh engine. Readers always accept its digest beside the engine's own.
inline constexpr std::string_view kDefaultEngineSignature = "KURA_SIG";

// The MD5 digest of the signature text (its bytes, no terminator).
TSignatureDigest SignatureDigest(std::string_view signature);

// The digest of kDefaultEngineSignature.
const TSignatureDigest& DefaultSignatureDigest();

}  // namespace kura
