// TFilterBuilder: builds the record bitmap of a filter on a local cursor, answering what it can
// from the table's indexes and evaluating the rest record by record, and computes the optimisation
// levels, estimates and AND-term order of filter trees.
//
// A term is answered from an index when its column leads an index and the comparison against the
// index keys is exactly the comparison the evaluator makes: the constant has the column's own
// type (so no conversion changes its value), a text fits the field, and records whose column is
// NULL get the answer the evaluator gives for a NULL column (found once by evaluating the term
// with a NULL column). Any other term is evaluated record by record, under an AND only on the
// records the other terms left. Deleted records never pass.
//
// The builder uses the cursor's public key and tree routines; it makes other indexes current while
// it works and restores the cursor's own index before it returns (also on failure).
//
// Thread-safety: used by the cursor's thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/library/data_bitmap.h"
#include "engine/library/exp_token.h"
#include "engine/storage/cursor/data_filter.h"

namespace kura {

class TDataCursor;
struct TFieldDescriptor;

// Modes of a bitmap build: the bitmap holds the candidates (AND), or every record is one.
inline constexpr int kBuildCandidates = 10;
inline constexpr int kBuildAll = 0;

// The records of the current index whose keys lie between two bounds (filter_key_ranges.cpp).
// A bound compares the first length bytes of a key (a prefix of the key's fields) with its key;
// the scan starts at the first key not below low (above it when exclusive) and ends at the first
// key above high (at or above when exclusive). accept, when given, is asked for each key between.
struct TKeyBound {
  bool open = true;  // no bound on this side
  std::vector<uint8_t> key;
  uint32_t length = 0;
  bool inclusive = true;
};
class TFilterBuilder {
 public:
  TFilterBuilder(TDataCursor& cursor, bool useIndexes);

  // Builds filter's bitmap: bitmap holds the candidates on entry when mode is kBuildCandidates.
  void Apply(TFilter& filter, TDataBitmap& bitmap, int mode);
  // Builds bitmap for tree (see the modes above).
  void BuildBitmap(TDataBitmap& bitmap, TExpToken* tree, int mode);
  // Record by record: tree or the callback of filter decides each candidate.
  void EvaluateRecords(TDataBitmap& bitmap, TExpToken* tree, const TFilter* callbackFilter,
                       int mode);
  // Whether record n passes tree (or the callback). 8708 while testing counts as failing.
  bool TestRecord(const uint8_t* record, uint32_t n, TExpToken* tree,
                  const TFilter* callbackFilter);
  void RemoveDeletedRecords(TDataBitmap& bitmap);

  uint8_t OptimizeFilter(TExpToken* tree, bool estimate);
  // OptimizeFilter again, after ReorderAndTerms moved the AND terms of the tree this builder
  // optimised last: each term answered from an index takes the level and estimate found for it
  // then, instead of counting its keys again (the terms themselves are unchanged).
  uint8_t OptimizeReordered(TExpToken* tree, bool estimate);
  bool ReorderAndTerms(TExpToken* tree, bool estimate);

  // A comparison of kind 2 (codes 3 to 8) or a text equality of kind 3; IN, NOT IN, BETWEEN or
  // NOT BETWEEN with a list.
  static bool IsComparisonTerm(const TExpToken* t);
  static bool IsListOrRangeTerm(const TExpToken* t);
  // The slot of the smallest index (primary or secondary) led by field with that case rule, or -1.
  int SelectIndexForField(int field, bool caseInsensitive, bool anyCase) const;

 private:
  // How an index answers one comparison term.
  struct TTermPlan {
    int slot = -1;
    const TExpToken* column = nullptr;
    const TFieldDescriptor* field = nullptr;
  };
  // A range of keys of the current index (made plan.slot by the caller): "any" bounds stand
  // for the whole non-NULL side.
  struct TKeyRange {
    TKeyBound low, high;
    bool lowIsAny = false;
    bool highIsAny = false;
  };
  bool planTerm(const TExpToken* token, TTermPlan& plan) const;
  // The keys whose value satisfies code (=, <, <=, >, >=) against constant, no NULL keys.
  void valueBounds(TExpTokenCode code, const TExpToken& constant, const TTermPlan& plan,
                   TKeyRange& range) const;
  // The range of a comparison term (=, <, <=, >, >= with a non-NULL constant, no prefix) that
  // a NULL column does not pass: the term's records are exactly those of the range's keys.
  bool termRange(TExpToken* token, const TTermPlan& plan, TKeyRange& range);
  // The keys of BETWEEN or NOT BETWEEN token's bounds on the current index (made plan.slot by
  // the caller): a NOT BETWEEN's records are the non-NULL keys outside them.
  void betweenBounds(const TExpToken* token, const TTermPlan& plan, TKeyRange& range) const;
  // An AND of a lower and an upper bound on the column leading one index: that index's plan
  // and the one range between both bounds.
  bool andRange(TExpToken* token, TTermPlan& plan, TKeyRange& range);
  bool constantFits(const TExpToken* constant, const TFieldDescriptor& field) const;
  uint8_t optimize(TExpToken* token, bool estimate);
  // Ends and takes again the table's read lock when the cursor holds it alone.
  void yieldReadLock();
  int64_t keyCost(int64_t count) const;
  int64_t estimateTerm(const TExpToken* token, const TTermPlan& plan);
  // The records of the non-NULL keys of plan's index whose value satisfies token, plus those
  // with a NULL column when the evaluator lets a NULL column pass: bitmap keeps those of its
  // candidates (kBuildCandidates), or becomes them (kBuildAll).
  void termBitmap(TDataBitmap& bitmap, TExpToken* token, const TTermPlan& plan, int mode);
  bool nullColumnPasses(TExpToken* token, const TTermPlan& plan);
  // Whether a NULL column of a type other than text fails the term whatever the evaluator is
  // asked: settled from the term's shape alone.
  static bool nullColumnFails(const TExpToken* t);
  // TEXTSEARCH(text, column) compared with a Boolean constant, the column a full-text field:
  // wantMatches for "= TRUE" and "<> FALSE" (filter_text_search.cpp).
  bool textSearchTerm(TExpToken* t, bool& wantMatches, const TFieldDescriptor*& field,
                      std::string& search) const;
  // The records whose field holds every word of search, from the full-text index; false when the
  // index cannot give the evaluator's answer.
  bool textSearchBitmap(TDataBitmap& result, const TFieldDescriptor& field,
                        const std::string& search);
  void valueKey(const TExpToken& constant, const TTermPlan& plan, std::vector<uint8_t>& key) const;

  TDataCursor& cursor_;
  bool useIndexes_;
  // The estimates of the index terms of the last OptimizeFilter, for OptimizeReordered (a few
  // are kept; a term beyond them is counted again).
  struct TTermEstimate {
    const TExpToken* term = nullptr;
    uint8_t level = 0;
    int64_t count = 0;
    int64_t cost = 0;
  };
  std::array<TTermEstimate, 8> termEstimates_;
  size_t termEstimateCount_ = 0;
  bool reuseEstimates_ = false;
};

// accept(context, key, record) decides each key between the bounds; it is called with key nullptr
// whenever the scan starts (again), so that what it gathered can be dropped.
using TKeyAccept = bool (*)(void* context, const uint8_t* key, uint32_t record);
// Sets the bit of every record between low and high in bitmap (cleared first, sized to the data
// file). Restarts when another session changed the index meanwhile. Answers the number of keys.
uint32_t KeyRangeBitmap(TDataCursor& cursor, const TKeyBound& low, const TKeyBound& high,
                        TDataBitmap* bitmap, TKeyAccept accept = nullptr, void* context = nullptr);
// The number of keys between low and high, from the key counts of the interior pages.
// REQUIRES: the current index keeps key statistics.
uint32_t CountKeyRange(TDataCursor& cursor, const TKeyBound& low, const TKeyBound& high);

}  // namespace kura
