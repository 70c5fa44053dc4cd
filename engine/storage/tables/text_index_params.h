// The full-text parameters of a table (stop words, space characters, include characters) and
// their place in the table's index file: a chain of data pages (page type 4) whose first page the
// index header keeps as the data root page of slot 31.
//
// The parameters are one stream of items laid over the data areas of the chain (page size less
// the 13-byte page header), integers little-endian:
//   [4] stop-word count n, then per word [4] its length L and its L bytes,
//   [4] 32, the space set (32 bytes, bit c of byte c / 8), [4] 32, the include set.
// Every number and every word's bytes is an item of its own, and an item never straddles two
// pages: one that does not fit in the rest of a page's data area starts at the beginning of the
// next page. So a word may fill a whole data area; a longer one is cut to it (at a character
// boundary).
//
// Thread-safety: pure functions, apart from the page routines, which need the table's read or
// write lock like any other index page access.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/locale_string_list.h"
#include "engine/library/strings.h"

namespace kura {

class IUnitReader;
class TIndexFile;

// The full-text parameters a table is created or altered with. Without a stop-word list, and for
// an empty character set, the engine's defaults hold.
struct TTextIndexOptions {
  bool hasStopWords = false;
  std::vector<std::string> stopWords;
  TCharSet spaceChars;
  TCharSet includeChars;
  bool operator==(const TTextIndexOptions&) const = default;
};

// The full-text parameters of an open table.
struct TTextIndexParams {
  TLocaleStringList stopWords;  // sorted under the table's locale, case-insensitive
  TCharSet spaceChars;
  TCharSet includeChars;
};

// The engine's defaults with options applied: the stop words replaced by the given list (sorted
// under locale) when there is one, each set by the given one when it is not empty.
TTextIndexParams ResolveTextIndexParams(const TTextIndexOptions& options, uint32_t locale);

// The data areas (each area bytes, zero-filled after the stream) that hold params.
std::vector<std::vector<uint8_t>> LayTextIndexParams(const TTextIndexParams& params, uint32_t area);

// Reads params back from the data areas that nextArea hands out in chain order (nullptr when the
// chain ends). False when the stream is damaged: a negative count, a length below 0 or above the
// area, or a chain that ends while items remain. params.stopWords keeps its locale.
bool ParseTextIndexParams(const std::function<const uint8_t*()>& nextArea, uint32_t area,
                          TTextIndexParams& params);

// Reads the parameter pages of index (the engine's defaults when it has none) into params, whose
// stop-word list takes locale. Raises 8965 (with the table's names) for a missing first page, a
// page that is not a data page, or a damaged stream. cursor is handed to the page cache.
void ReadTextIndexParamPages(TIndexFile& index, IUnitReader* cursor, uint32_t locale,
                             TTextIndexParams& params);
// Writes params into the parameter pages of index: over the chain it has, linking new pages to it
// (or making the first one) as needed. The pages are left dirty in the cache. REQUIRES: the
// table's write lock (or the file being made).
void WriteTextIndexParamPages(TIndexFile& index, IUnitReader* cursor,
                              const TTextIndexParams& params);
// Writes the parameters of a new table (options over the engine's defaults under locale) into
// the parameter pages of index, as WriteTextIndexParamPages does. REQUIRES: the file being made.
void WriteNewTextIndexParams(TIndexFile& index, const TTextIndexOptions& options, uint32_t locale);

}  // namespace kura
