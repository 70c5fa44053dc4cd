// TFilterBuilder: TEXTSEARCH terms answered from the full-text index.
//
// The index holds, per text field, the words of each record (upper-cased, cut to 61 bytes) but
// not the stop words. A search word is answered from the keys only where the keys give the
// evaluator's answer: an exact word shorter than the cut and without a wildcard, a prefix shorter
// than the cut that no stop word starts with (the evaluator matches prefixes among every word,
// stop words included). Anything else leaves the term to the records.
#include <cstring>

#include "engine/library/exp_operators.h"
#include "engine/library/locale_string_list.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/btree/index_keys.h"
#include "engine/storage/cursor/cursor_index_keeper.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/filters/filter_builder.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/text_index_params.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

struct TWordMatch {
  const uint8_t* key;  // a built key: flag, field, word
  size_t length;       // bytes of the key compared: 3 + the word's bytes, or 64 for a whole word
};

bool acceptWord(void* context, const uint8_t* key, uint32_t) {
  if (key == nullptr) return true;
  const auto* match = static_cast<const TWordMatch*>(context);
  return std::memcmp(key, match->key, match->length) == 0;
}

}  // namespace

bool TFilterBuilder::textSearchTerm(TExpToken* t, bool& wantMatches, const TFieldDescriptor*& field,
                                    std::string& search) const {
  if (!useIndexes_ || t->Kind != tkBinary || (t->Code != ecEqual && t->Code != ecNotEqual)) {
    return false;
  }
  const TExpToken* call = t->Left;
  const TExpToken* value = t->Right;
  if (call == nullptr || call->Kind != tkFunction || call->Code != ecTextSearch ||
      value == nullptr || value->Kind != tkConstant || value->IsNull ||
      value->DataType != edtBoolean) {
    return false;
  }
  const TExpToken* text = call->GetArgument(0);
  const TExpToken* column = call->GetArgument(1);
  if (text == nullptr || text->Kind != tkConstant || text->IsNull || !IsTextToken(*text) ||
      column == nullptr || column->Kind != tkColumn || column->FieldNo <= 0) {
    return false;
  }
  field = cursor_.FieldValues().GetTableFieldDefinition(column->FieldNo);
  if (field == nullptr || !cursor_.IsTextIndexField(field->number)) return false;
  // "= TRUE" and "<> FALSE" select the matches, "= FALSE" and "<> TRUE" the others.
  const bool isTrue = Int16Value(*value) != 0;
  wantMatches = (t->Code == ecEqual) == isTrue;
  search.assign(TokenText(*text));
  return true;
}

bool TFilterBuilder::textSearchBitmap(TDataBitmap& result, const TFieldDescriptor& field,
                                      const std::string& search) {
  const TTextIndexParams& params = cursor_.TextIndexParams();
  TLocaleStringList words;
  cursor_.SplitTextWords(field.name, true, false, words, search);
  const uint32_t locale = cursor_.LocaleId();
  // First decide whether every word can be answered from the keys.
  for (size_t i = 0; i < words.Count(); ++i) {
    const std::string& word = words.Strings(i);
    const bool prefix = !word.empty() && word.back() == '*';
    const std::string stem = prefix ? word.substr(0, word.size() - 1) : word;
    if (stem.find('*') != std::string::npos) {
      // Matches nothing, so the whole search fails for every record.
      if (prefix) {
        result.SetSize(cursor_.Table()->DataFile()->GetUnitCount());
        result.ClearAll();
        return true;
      }
      return false;
    }
    if (stem.empty() || stem.size() >= kTextKeyWordSize) return false;
    if (prefix) {
      const size_t length = locale == 0 ? stem.size() : Utf8CharCount(stem);
      for (size_t s = 0; s < params.stopWords.Count(); ++s) {
        if (CompareLocaleText(locale, params.stopWords.Strings(s), stem, true, length) == 0) {
          return false;
        }
      }
    }
  }
  TIndexKeeper restore{cursor_, cursor_.CurrentIndex()};
  bool first = true;
  TDataBitmap work;
  std::vector<uint8_t> key(kFullTextKeySize);
  for (size_t i = 0; i < words.Count(); ++i) {
    const std::string& word = words.Strings(i);
    const bool prefix = word.back() == '*';
    const std::string stem = prefix ? word.substr(0, word.size() - 1) : word;
    size_t at = 0;
    if (!prefix && params.stopWords.Find(stem, at)) continue;  // never searched
    cursor_.BuildTextKey(field.number, stem, 0, key.data());
    TWordMatch match{key.data(), prefix ? kTextKeyWordOffset + stem.size()
                                        : static_cast<size_t>(kTextKeyRecordIDOffset)};
    cursor_.SetCurrentIndex(kFullTextIndexSlot);
    KeyRangeBitmap(cursor_, TKeyBound(), TKeyBound(), first ? &result : &work, acceptWord, &match);
    if (!first) result.AndBitmap(work);
    first = false;
  }
  if (first) {
    // No word left to search: every record passes, as the evaluator answers.
    result.SetSize(cursor_.Table()->DataFile()->GetUnitCount());
    cursor_.SetCurrentIndex(kPrimaryIndexSlot);
    KeyRangeBitmap(cursor_, TKeyBound(), TKeyBound(), &result);
  }
  return true;
}

}  // namespace kura
