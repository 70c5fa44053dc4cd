// Enciphered text files: the basic settings file of both programs, stored under a key text.
//
// The scheme (the same in kiwa3 and kiwa3setup, so each reads what the other writes):
//   1. The text's lines (split at CR, LF or CR LF) are each ended by CR LF.
//   2. The bytes are the UTF-16LE byte-order mark FF FE followed by the text in UTF-16LE.
//   3. They are padded to a whole number of 8-byte blocks with n bytes of the value n (1 to 8; a
//      full block of 8s when they already fill whole blocks).
//   4. The key is the MD5 digest (16 bytes) of the key text's UTF-8 bytes; the bytes are enciphered
//      with Blowfish in CBC mode from an IV of eight zero bytes.
//   5. The file holds the enciphered bytes only, with no header.
// Reading reverses the steps. A wrong key raises no error: the deciphered bytes are read as well as
// they go (what does not convert becomes U+FFFD), and the text simply lacks the keys the caller
// looks for.
//
// Thread-safety: every routine may be called from any thread.
#pragma once

#include <string>

namespace kiwa {

// Writes text (UTF-8) enciphered under key into fileName (Windows form), replacing an existing file
// in one step. Throws EInOutError when the file cannot be written and kura::ECodePageError when
// text is no valid UTF-8.
void EncryptTextToFile(const std::string& text, const std::string& key,
                       const std::string& fileName);

// The text of fileName deciphered under key, every line ended by CR LF. Throws EInOutError when the
// file is missing or unreadable.
std::string DecryptFileToText(const std::string& key, const std::string& fileName);

}  // namespace kiwa
