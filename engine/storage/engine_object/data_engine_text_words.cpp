// Splitting field texts into the words of the full-text index, with the text hooks.
#include <cstdint>

#include "engine/library/char_classes.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/engine_object/data_engine.h"

namespace kura {

namespace {

// A word is gathered up to this many bytes: enough to hold the whole character that crosses
// kMaxTextWordLength, so the word can be cut at a character boundary.
constexpr size_t kGatheredWordLength = kMaxTextWordLength + 3;

// The list's object slot carries a plain integer, a count or a text offset, cast to a pointer. It
// must never be dereferenced or freed.
void* countObject(uintptr_t count) { return reinterpret_cast<void*>(count); }
uintptr_t objectCount(void* object) { return reinterpret_cast<uintptr_t>(object); }

}  // namespace

// Byte 0 is left out, so a zero byte inside a text does not end a word.
TCharSet DefaultTextSpaceChars() {
  TCharSet set;
  for (int c = 1; c <= 32; ++c) set.set(c);
  for (int c = 33; c < 256; ++c) {
    if (IsOperatorChar(static_cast<char>(c))) set.set(c);
  }
  return set;
}

TCharSet DefaultTextIncludeChars() {
  TCharSet set;
  for (int c = 0; c < 256; ++c) {
    if (IsIdentChar(static_cast<char>(c))) set.set(c);
  }
  return set;
}

std::string TDataEngine::FilterText(const std::string& tableName, const std::string& fieldName,
                                    std::string_view text) const {
  if (!textFilterHook_) return std::string(text);
  std::string filtered(text);
  try {
    textFilterHook_(tableName, fieldName, filtered);
  } catch (...) {
    // A failing filter must not keep a record from being indexed: the text is indexed as given.
    return std::string(text);
  }
  return filtered;
}

bool TDataEngine::FilterWord(const std::string& tableName, const std::string& fieldName,
                             const std::string& word) const {
  if (!textTokenFilterHook_) return true;
  try {
    return textTokenFilterHook_(tableName, fieldName, word);
  } catch (...) {
    return true;
  }
}

// A byte in spaces ends the word, a byte in includes joins it, and a byte in neither is dropped
// without ending it: if '-' is in neither set, "a-b" gives "ab". With counting, each distinct word
// is listed once with its number of occurrences; otherwise every occurrence is listed with the
// offset of its first kept byte.
void TDataEngine::SplitWords(const std::string& tableName, const std::string& fieldName,
                             bool wildcard, bool counting, const TCharSet& includes,
                             const TCharSet& spaces, TLocaleStringList& words,
                             std::string_view text) const {
  words.Clear();
  std::string word;
  size_t start = 0;
  bool started = false;

  auto emit = [&] {
    std::string kept = word.substr(0, Utf8CutLength(word, kMaxTextWordLength));
    // The state is cleared before the filter can reject the word, so nothing of it leaks into the
    // next one.
    word.clear();
    started = false;
    if (kept.empty() || !FilterWord(tableName, fieldName, kept)) return;
    size_t index = 0;
    if (!counting) {
      words.Add(kept, countObject(start));
    } else if (words.Find(kept, index)) {
      uintptr_t count = objectCount(words.Objects(index));
      // The count stops at kMaxTextWordCount instead of growing on.
      if (count < kMaxTextWordCount) words.SetObject(index, countObject(count + 1));
    } else {
      words.Add(kept, countObject(1));
    }
  };

  for (size_t j = 0; j < text.size(); ++j) {
    const auto c = static_cast<unsigned char>(text[j]);
    const bool wild = wildcard && c == '*';
    // With wildcard set, '*' is kept as part of the word even when spaces contains it.
    if (!spaces.test(c) || wild) {
      if (includes.test(c) || wild) {
        // Bytes beyond the limit are skipped, but the scan still runs to the next space, so an
        // overlong word gives one cut entry and not several.
        if (word.size() < kGatheredWordLength) word.push_back(static_cast<char>(c));
        if (!started) {
          start = j;
          started = true;
        }
      }
    } else if (!word.empty()) {
      emit();
    }
  }
  // A word that runs to the end of the text has no space after it to trigger emit.
  if (!word.empty()) emit();
}

void TDataEngine::GetTextIndexDefaults(TLocaleStringList& words, TCharSet& spaces,
                                       TCharSet& includes) {
  words.Clear();
  for (std::string_view stopWord : kDefaultStopWords) words.Add(stopWord);
  spaces = DefaultTextSpaceChars();
  includes = DefaultTextIncludeChars();
}

}  // namespace kura
