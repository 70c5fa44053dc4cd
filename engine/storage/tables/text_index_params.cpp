#include "engine/storage/tables/text_index_params.h"

#include <cstring>
#include <map>
#include <mutex>

#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/index_page.h"
#include "engine/storage/tables/table_codec.h"

namespace kura {

namespace {

constexpr uint32_t kCharSetBytes = 32;

void encodeSet(const TCharSet& set, uint8_t* out) {
  std::memset(out, 0, kCharSetBytes);
  for (size_t c = 0; c < 256; ++c) {
    if (set.test(c)) out[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
  }
}

TCharSet decodeSet(const uint8_t* in) {
  TCharSet set;
  for (size_t c = 0; c < 256; ++c) set[c] = (in[c / 8] >> (c % 8)) & 1;
  return set;
}

// Lays items over areas: an item that does not fit in the rest of an area starts the next one.
class TAreaWriter {
 public:
  explicit TAreaWriter(uint32_t area) : area_(area) { areas_.emplace_back(area, 0); }
  // REQUIRES: length <= area.
  void Put(const void* bytes, uint32_t length) {
    if (position_ + length > area_) {
      areas_.emplace_back(area_, 0);
      position_ = 0;
    }
    if (length > 0) std::memcpy(areas_.back().data() + position_, bytes, length);
    position_ += length;
  }
  void PutInt(int32_t value) {
    uint8_t bytes[4];
    EncodeFixed32(bytes, static_cast<uint32_t>(value));
    Put(bytes, 4);
  }
  std::vector<std::vector<uint8_t>> Take() { return std::move(areas_); }

 private:
  uint32_t area_;
  uint32_t position_ = 0;
  std::vector<std::vector<uint8_t>> areas_;
};

// Reads items as TAreaWriter laid them.
class TAreaReader {
 public:
  TAreaReader(const std::function<const uint8_t*()>& nextArea, uint32_t area)
      : nextArea_(nextArea), area_(area), current_(nextArea()) {}
  // False when the chain ends before the item or the item cannot fit an area.
  bool Get(void* out, uint32_t length) {
    if (length > area_ || current_ == nullptr) return false;
    if (position_ + length > area_) {
      current_ = nextArea_();
      position_ = 0;
      if (current_ == nullptr) return false;
    }
    if (length > 0) std::memcpy(out, current_ + position_, length);
    position_ += length;
    return true;
  }
  bool GetInt(int32_t& value) {
    uint8_t bytes[4];
    if (!Get(bytes, 4)) return false;
    value = static_cast<int32_t>(DecodeFixed32(bytes));
    return true;
  }

 private:
  const std::function<const uint8_t*()>& nextArea_;
  uint32_t area_;
  const uint8_t* current_;
  uint32_t position_ = 0;
};

[[noreturn]] void raiseCorrupt(const TIndexFile& index) {
  RaiseTableError(KURA_INDEXCORRUPT, index.GetTableName(), index.GetDatabaseName());
}

// Page number of index, pinned, read again while the cache reports a change.
TPage* readPage(TIndexFile& index, IUnitReader* cursor, uint32_t number) {
  if (number == 0 || !index.IsValidPage(number)) raiseCorrupt(index);
  TBuffer* buffer = nullptr;
  while (!index.GetBuffer(cursor, kFullTextIndexSlot, buffer, 0, false, number)) {
  }
  return static_cast<TPage*>(buffer);
}

// A new page for the parameters: the free-page head or a new page at the end, typed 4.
TPage* allocatePage(TIndexFile& index, IUnitReader* cursor) {
  TBuffer* buffer = nullptr;
  // Allocation runs under the write lock: a change report means the header is wrong.
  if (!index.GetBuffer(cursor, kFullTextIndexSlot, buffer, 0, false, index.NextFreePage())) {
    raiseCorrupt(index);
  }
  auto* page = static_cast<TPage*>(buffer);
  index.SetFreePageHead(page->GetNextPage());
  page->SetKeyCount(0);
  page->SetLayout(index.PageLayout(kFullTextIndexSlot), kFullTextIndexSlot);
  page->SetPageType(kDataPage);
  page->SetPrevPage(0);
  page->SetNextPage(0);
  page->RecomputeUsedBytes();
  page->ZeroData();
  page->SetDirty(true);
  return page;
}

// The engine's default parameters sorted under locale. Every table made without its own
// parameters (a result table of each SELECT among them) writes them, and sorting the stop words
// under a locale is most of the work: it is done once for each locale.
TTextIndexParams defaultTextIndexParams(uint32_t locale) {
  static std::mutex lock;
  static std::map<uint32_t, TTextIndexParams> sorted;
  std::lock_guard guard(lock);
  auto at = sorted.find(locale);
  if (at == sorted.end()) {
    TTextIndexParams params;
    params.stopWords.SetLocale(locale);
    TDataEngine::GetTextIndexDefaults(params.stopWords, params.spaceChars, params.includeChars);
    params.stopWords.Sort();
    at = sorted.emplace(locale, std::move(params)).first;
  }
  return at->second;
}

// Writes the laid areas into the parameter pages of index (see WriteTextIndexParamPages).
void writeParamAreas(TIndexFile& index, IUnitReader* cursor,
                     const std::vector<std::vector<uint8_t>>& areas) {
  TPage* previous = nullptr;
  try {
    for (const std::vector<uint8_t>& area : areas) {
      uint32_t number =
          previous == nullptr ? index.GetDataRootPage(kFullTextIndexSlot) : previous->GetNextPage();
      TPage* page = nullptr;
      if (number != 0 && index.IsValidPage(number)) {
        page = readPage(index, cursor, number);
        if (page->GetPageType() != kDataPage) {
          index.ReleaseBuffer(page);
          page = nullptr;
        }
      }
      if (page == nullptr) {
        page = allocatePage(index, cursor);
        if (previous == nullptr) {
          index.SetDataRootPage(kFullTextIndexSlot, page->UnitNumber());
        } else {
          previous->SetNextPage(page->UnitNumber());
          page->SetPrevPage(previous->UnitNumber());
        }
      }
      page->SetData(area.data());
      if (previous != nullptr) index.ReleaseBuffer(previous);
      previous = page;
    }
  } catch (...) {
    index.ReleaseBuffer(previous);
    throw;
  }
  index.ReleaseBuffer(previous);
}

}  // namespace

TTextIndexParams ResolveTextIndexParams(const TTextIndexOptions& options, uint32_t locale) {
  TTextIndexParams params = defaultTextIndexParams(locale);
  if (options.hasStopWords) {
    params.stopWords.Clear();
    for (const std::string& word : options.stopWords) params.stopWords.Add(word);
    params.stopWords.Sort();
  }
  if (options.spaceChars.any()) params.spaceChars = options.spaceChars;
  if (options.includeChars.any()) params.includeChars = options.includeChars;
  return params;
}

std::vector<std::vector<uint8_t>> LayTextIndexParams(const TTextIndexParams& params,
                                                     uint32_t area) {
  TAreaWriter writer(area);
  writer.PutInt(static_cast<int32_t>(params.stopWords.Count()));
  for (size_t i = 0; i < params.stopWords.Count(); ++i) {
    const std::string& word = params.stopWords.Strings(i);
    const auto length = static_cast<uint32_t>(Utf8CutLength(word, area));
    writer.PutInt(static_cast<int32_t>(length));
    writer.Put(word.data(), length);
  }
  uint8_t set[kCharSetBytes];
  writer.PutInt(kCharSetBytes);
  encodeSet(params.spaceChars, set);
  writer.Put(set, kCharSetBytes);
  writer.PutInt(kCharSetBytes);
  encodeSet(params.includeChars, set);
  writer.Put(set, kCharSetBytes);
  return writer.Take();
}

bool ParseTextIndexParams(const std::function<const uint8_t*()>& nextArea, uint32_t area,
                          TTextIndexParams& params) {
  TAreaReader reader(nextArea, area);
  params.stopWords.Clear();
  int32_t count = 0;
  if (!reader.GetInt(count) || count < 0) return false;
  std::string word;
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    if (!reader.GetInt(length) || length < 0 || static_cast<uint32_t>(length) > area) return false;
    word.resize(static_cast<size_t>(length));
    if (!reader.Get(word.data(), static_cast<uint32_t>(length))) return false;
    params.stopWords.Add(word);
  }
  params.stopWords.Sort();
  uint8_t set[kCharSetBytes];
  for (TCharSet* target : {&params.spaceChars, &params.includeChars}) {
    int32_t length = 0;
    if (!reader.GetInt(length) || length != static_cast<int32_t>(kCharSetBytes)) return false;
    if (!reader.Get(set, kCharSetBytes)) return false;
    *target = decodeSet(set);
  }
  return true;
}

void ReadTextIndexParamPages(TIndexFile& index, IUnitReader* cursor, uint32_t locale,
                             TTextIndexParams& params) {
  params.stopWords.SetLocale(locale);
  uint32_t next = index.GetDataRootPage(kFullTextIndexSlot);
  if (next == 0) {
    params = defaultTextIndexParams(locale);
    return;
  }
  const uint32_t area = index.GetDataSize();
  std::vector<uint8_t> current;
  // A chain longer than the file has pages must loop.
  uint32_t pagesLeft = index.GetUnitCount();
  auto nextArea = [&]() -> const uint8_t* {
    if (next == 0 || pagesLeft == 0) return nullptr;
    --pagesLeft;
    TPage* page = readPage(index, cursor, next);
    const bool dataPage = page->GetPageType() == kDataPage;
    if (dataPage) {
      current.assign(page->Data(), page->Data() + area);
      next = page->GetNextPage();
    }
    index.ReleaseBuffer(page);
    if (!dataPage) raiseCorrupt(index);
    return current.data();
  };
  if (!ParseTextIndexParams(nextArea, area, params)) raiseCorrupt(index);
}

void WriteTextIndexParamPages(TIndexFile& index, IUnitReader* cursor,
                              const TTextIndexParams& params) {
  writeParamAreas(index, cursor, LayTextIndexParams(params, index.GetDataSize()));
}

void WriteNewTextIndexParams(TIndexFile& index, const TTextIndexOptions& options, uint32_t locale) {
  if (options != TTextIndexOptions()) {
    WriteTextIndexParamPages(index, nullptr, ResolveTextIndexParams(options, locale));
    return;
  }
  // Most tables (every result table of a SELECT) are made with the defaults: their pages are
  // laid once per locale and data area size.
  static std::mutex lock;
  static std::map<std::pair<uint32_t, uint32_t>, std::vector<std::vector<uint8_t>>> laid;
  const std::pair<uint32_t, uint32_t> key(locale, index.GetDataSize());
  const std::vector<std::vector<uint8_t>>* areas = nullptr;
  {
    std::lock_guard guard(lock);
    auto at = laid.find(key);
    if (at == laid.end()) {
      at = laid.emplace(key, LayTextIndexParams(defaultTextIndexParams(locale), key.second)).first;
    }
    areas = &at->second;  // entries are never removed or changed
  }
  writeParamAreas(index, nullptr, *areas);
}

}  // namespace kura
