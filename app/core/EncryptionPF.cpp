/*
 * Turns a settings text into an enciphered file and back. Both directions derive the cipher key
 * through InitCipher, so a text comes back only under the key text it was written with. Both also
 * pass the lines through SplitLines and JoinLinesEnded, which gives the caller uniform line ends
 * whatever the input had.
 */
#include "app/core/EncryptionPF.h"

#include <cstdint>

#include "app/core/app_errors.h"
#include "app/core/text_lines.h"
#include "engine/library/blowfish.h"
#include "engine/library/md5.h"
#include "platform/codepage/codepage.h"
#include "platform/shell/whole_files.h"

namespace kiwa {
namespace {

void InitCipher(kura::TBlowfishContext& context, const std::string& key) {
  kura::TMD5Digest digest = kura::DigestString(key);
  kura::BlowfishInit(context, digest.data(), digest.size());
}

uint8_t* Bytes(std::string& data) { return reinterpret_cast<uint8_t*>(data.data()); }

}  // namespace

void EncryptTextToFile(const std::string& text, const std::string& key,
                       const std::string& fileName) {
  std::string data(kura::kUtf16LEBom);
  data += kura::Utf8ToUtf16LE(JoinLinesEnded(SplitLines(text)));
  // Never 0, so the last byte tells the padding length. The text "ab" gives 10 bytes (mark, two
  // letters, CR LF) and a pad of 6; 16 bytes get a further 8.
  size_t pad = kura::kBlowfishBlockSize - data.size() % kura::kBlowfishBlockSize;
  data.append(pad, static_cast<char>(pad));
  kura::TBlowfishContext context;
  InitCipher(context, key);
  kura::BlowfishEncryptBuffer(context, Bytes(data), data.size());
  kura::WriteWholeFile(fileName, data);
}

std::string DecryptFileToText(const std::string& key, const std::string& fileName) {
  std::string data = kura::ReadWholeFile(fileName);
  kura::TBlowfishContext context;
  InitCipher(context, key);
  kura::BlowfishDecryptBuffer(context, Bytes(data), data.size());
  // The padding is removed only when it is intact; bytes deciphered under a wrong key stay whole.
  if (!data.empty() && data.size() % kura::kBlowfishBlockSize == 0) {
    size_t pad = static_cast<unsigned char>(data.back());
    // The range is tested first, so the loop cannot index before the start. An end of 03 03 03
    // loses three bytes; 01 03 03 stays whole.
    bool intact = pad >= 1 && pad <= kura::kBlowfishBlockSize && pad <= data.size();
    for (size_t i = 0; intact && i < pad; ++i) {
      intact = static_cast<unsigned char>(data[data.size() - 1 - i]) == pad;
    }
    if (intact) data.resize(data.size() - pad);
  }
  std::string text;
  // Data shorter than the mark compares unequal without raising.
  if (data.compare(0, kura::kUtf16LEBom.size(), kura::kUtf16LEBom) == 0) {
    text = kura::Utf16LEToUtf8Lossy(std::string_view(data).substr(kura::kUtf16LEBom.size()));
  } else {
    // Without the byte-order mark the bytes are read as Shift-JIS, as a text file would be.
    text = kura::Cp932ToUtf8Lossy(data);
  }
  return JoinLinesEnded(SplitLines(text));
}

}  // namespace kiwa
