// TDataCursor: the full-text index. Its parameters (loaded once per open), the word keys of index
// slot 31 that follow every record change, and the text functions of expressions.
#include <cstring>

#include "engine/library/engine_error_codes.h"
#include "engine/library/key_encoding.h"
#include "engine/library/little_endian.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/btree/btree.h"
#include "engine/storage/btree/index_keys.h"
#include "engine/storage/cursor/cursor_index_keeper.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/table_definition_wire.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

bool isStopWord(const TTextIndexParams& params, const std::string& word) {
  size_t index = 0;
  return params.stopWords.Find(word, index);
}

}  // namespace

// ---- Parameters ----

const TTextIndexParams& TDataCursor::TextIndexParams() {
  if (textParams_) return *textParams_;
  if (table_ == nullptr) raise(KURA_OSENOENT);
  auto params = std::make_unique<TTextIndexParams>();
  params->stopWords.SetLocale(localeId_);
  if (IsRemote()) {
    runRemote([&] {
      BeginRequest(REQUEST_TEXTINDEXPARAMS);
      GetSession().Request().WriteUInt32(serverHandle_);
      Exchange();
      ReadTextIndexParams(GetSession().GetReplyBuffer(), *params);
    });
  } else {
    // The page reads take the table's read lock as any index read does.
    ReadTextIndexParamPages(*table_->IndexFile(), this, localeId_, *params);
  }
  textParams_ = std::move(params);
  return *textParams_;
}

void TDataCursor::SetTextIndexParams(const TTextIndexOptions& options) {
  if (table_ == nullptr) raise(KURA_OSENOENT);
  if (IsRemote()) raise(remote_error::kInvalidRequest);
  textParams_ = std::make_unique<TTextIndexParams>(ResolveTextIndexParams(options, localeId_));
  textParamsChanged_ = true;
}

void TDataCursor::SaveTextIndexParams() {
  if (!textParamsChanged_ || !textParams_ || table_ == nullptr || IsRemote()) return;
  bool bracket = beginRecordWrite();
  try {
    WriteTextIndexParamPages(*table_->IndexFile(), this, *textParams_);
    FlushBuffers(false, false, false, true, false);
  } catch (...) {
    if (bracket && !exclusive_) DiscardBuffers(false, true);
    endRecordWrite(bracket);
    throw;
  }
  endRecordWrite(bracket);
  textParamsChanged_ = false;
}

bool TDataCursor::IsTextIndexField(int fieldNumber) const {
  if (table_ == nullptr || table_->IndexFile() == nullptr || fieldNumber <= 0) return false;
  const TIndexDescriptor& text = table_->IndexFile()->GetIndexDescriptor(kFullTextIndexSlot);
  for (int i = 0; i < kMaxIndexKeyFields && text.fieldNumbers[i] != 0; ++i) {
    if (text.fieldNumbers[i] == fieldNumber) return true;
  }
  return false;
}

void TDataCursor::SplitTextWords(const std::string& fieldName, bool wildcard, bool counting,
                                 TLocaleStringList& words, std::string_view text) {
  const TTextIndexParams& params = TextIndexParams();
  words.SetLocale(localeId_);
  GetSession().Engine().SplitWords(GetDisplayName(), fieldName, wildcard, counting,
                                   params.includeChars, params.spaceChars, words, text);
}

// ---- Text functions ----

namespace {

// Splits the search text and the field's (filtered) text and walks the search words: found gets
// each search word's match count among the field's words (a prefix search adds up every word it
// starts) and answers whether to go on; a stop word is skipped.
template <typename Found>
void matchWords(TDataCursor& cursor, const std::string& fieldName, std::string_view fieldText,
                std::string_view searchText, bool counting, const Found& found) {
  const TTextIndexParams& params = cursor.TextIndexParams();
  TLocaleStringList search;
  TLocaleStringList words;
  cursor.SplitTextWords(fieldName, true, false, search, searchText);
  const std::string filtered =
      cursor.GetSession().Engine().FilterText(cursor.GetDisplayName(), fieldName, fieldText);
  cursor.SplitTextWords(fieldName, false, counting, words, filtered);
  auto countOf = [&](size_t index) -> uint32_t {
    return counting ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(words.Objects(index))) : 1;
  };
  for (size_t i = 0; i < search.Count(); ++i) {
    const std::string& word = search.Strings(i);
    uint32_t count = 0;
    if (!word.empty() && word.back() == '*') {
      // A prefix: every field word that starts with it counts. A "*" inside it matches nothing.
      const std::string prefix = word.substr(0, word.size() - 1);
      if (prefix.find('*') == std::string::npos) {
        const uint32_t locale = words.Locale();
        const size_t length = locale == 0 ? prefix.size() : Utf8CharCount(prefix);
        for (size_t index = 0; index < words.Count(); ++index) {
          if (length == 0 ||
              CompareLocaleText(locale, words.Strings(index), prefix, true, length) == 0) {
            count += countOf(index);
          }
        }
      }
    } else {
      if (isStopWord(params, word)) continue;
      size_t index = 0;
      if (words.Find(word, index)) count = countOf(index);
    }
    if (!found(count)) return;
  }
}

}  // namespace

bool TDataCursor::TextSearch(const std::string& fieldName, std::string_view fieldText,
                             std::string_view searchText) {
  bool all = true;
  matchWords(*this, fieldName, fieldText, searchText, false, [&](uint32_t count) {
    all = count > 0;
    return all;
  });
  return all;
}

int32_t TDataCursor::TextOccurs(const std::string& fieldName, std::string_view fieldText,
                                std::string_view searchText) {
  int64_t total = 0;
  matchWords(*this, fieldName, fieldText, searchText, true, [&](uint32_t count) {
    total += count;
    return true;
  });
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

// ---- Word keys ----

void TDataCursor::BuildTextKey(int16_t fieldNumber, const std::string& word, uint32_t recordID,
                               uint8_t* key) const {
  std::memset(key, 0, kFullTextKeySize);
  key[0] = 1;
  EncodeWordKey(static_cast<uint16_t>(fieldNumber), key + 1);
  std::string upper = word;
  UpperCaseLocale(localeId_, upper);
  // Upper-casing keeps the byte length; the cut still never splits a character.
  const size_t length = Utf8CutLength(upper, kTextKeyWordSize);
  std::memcpy(key + kTextKeyWordOffset, upper.data(), length);
  EncodeIntegerKey(static_cast<int32_t>(recordID), key + kTextKeyRecordIDOffset);
}

bool TDataCursor::recordFieldText(const TFieldDescriptor& field, const uint8_t* record,
                                  const uint8_t* blobOwner, const uint8_t* ownChains,
                                  std::string& text) {
  text.clear();
  if (record == nullptr || record[field.offset] == 0) return false;
  if (field.type == edtString) {
    const char* value = reinterpret_cast<const char*>(record + field.offset + 1);
    text.assign(value, strnlen(value, field.physicalSize));
    return true;
  }
  if (!blobHandles_) return false;
  // What the record stores: the contents of a copy that the write puts into the record's chain,
  // else what the record's own chain holds.
  const std::vector<TFieldDescriptor>& fields = table_->DataFile()->FieldDescriptors();
  for (const TBlobBuffer* copy : blobHandles_->RecordBuffers(blobOwner, fields)) {
    if (copy->FieldDef.number == field.number && copy->Modified && copy->Mode != boRecord) {
      text.assign(copy->Data.begin(), copy->Data.end());
      return true;
    }
  }
  if (GetBlobReference(ownChains, field) <= 0) return true;
  std::vector<uint8_t> contents =
      blobHandles_->ContentReader(blobChains_.get(), this)(field, ownChains);
  text.assign(contents.begin(), contents.end());
  return true;
}

void TDataCursor::updateRecordWords(const uint8_t* oldRecord, const uint8_t* newRecord, uint32_t n,
                                    const uint8_t* blobOwner, const uint8_t* ownChains) {
  TIndexFile& index = *table_->IndexFile();
  // Every record written passes here: a table without a full-text index leaves before the
  // descriptor is copied.
  const TIndexDescriptor& defined = index.GetIndexDescriptor(kFullTextIndexSlot);
  if (defined.keyFieldCount == 0 || defined.fieldNumbers[0] == 0) return;
  const TIndexDescriptor text = defined;
  const TTextIndexParams& params = TextIndexParams();
  const std::vector<TFieldDescriptor>& fields = table_->DataFile()->FieldDescriptors();
  const uint32_t oldID = oldRecord != nullptr ? GetRecordID(oldRecord) : 0;
  const uint32_t newID = newRecord != nullptr ? GetRecordID(newRecord) : 0;
  if (blobOwner == nullptr) blobOwner = newRecord;
  if (ownChains == nullptr) ownChains = newRecord;
  TIndexKeeper keeper{*this, currentIndex_};
  SetCurrentIndex(kFullTextIndexSlot);
  uint8_t* key = scratchKey(0);
  TLocaleStringList oldWords;
  TLocaleStringList newWords;
  std::string buffer;
  for (int i = 0; i < kMaxIndexKeyFields && text.fieldNumbers[i] != 0; ++i) {
    const int16_t number = text.fieldNumbers[i];
    const TFieldDescriptor* field = nullptr;
    for (const TFieldDescriptor& d : fields) {
      if (d.number == number) field = &d;
    }
    if (field == nullptr) continue;
    const bool memo = field->type == edtBlob && field->subType == estMemo;
    if (field->type != edtString && !memo) continue;
    // A field whose bytes did not change under the same RecordID keeps its keys; a memo field
    // naming an open copy may have new contents behind the same bytes.
    if (oldRecord != nullptr && newRecord != nullptr && oldID == newID &&
        std::memcmp(oldRecord + field->offset, newRecord + field->offset,
                    1u + field->physicalSize) == 0 &&
        !(memo && GetBlobReference(blobOwner, *field) < 0)) {
      continue;
    }
    auto split = [&](const uint8_t* record, const uint8_t* owner, const uint8_t* chains,
                     TLocaleStringList& words) {
      words.Clear();
      if (!recordFieldText(*field, record, owner, chains, buffer)) return;
      const std::string filtered =
          GetSession().Engine().FilterText(GetDisplayName(), field->name, buffer);
      SplitTextWords(field->name, false, false, words, filtered);
    };
    split(oldRecord, oldRecord, oldRecord, oldWords);
    split(newRecord, blobOwner, ownChains, newWords);
    if (oldID == newID) {
      // Words in both texts keep their keys.
      for (size_t j = oldWords.Count(); j-- > 0;) {
        size_t found = 0;
        if (newWords.Find(oldWords.Strings(j), found) &&
            newWords.Strings(found).size() == oldWords.Strings(j).size()) {
          newWords.Delete(found);
          oldWords.Delete(j);
        }
      }
    }
    // The old words go under the old RecordID, which is what their keys hold.
    for (size_t j = 0; j < oldWords.Count(); ++j) {
      BuildTextKey(number, oldWords.Strings(j), oldID, key);
      if (Tree().KeyExists(key)) Tree().DeleteKey(key);
    }
    for (size_t j = 0; j < newWords.Count(); ++j) {
      if (isStopWord(params, newWords.Strings(j))) continue;
      BuildTextKey(number, newWords.Strings(j), newID, key);
      Tree().InsertKey(key, n);
    }
  }
}

}  // namespace kura
