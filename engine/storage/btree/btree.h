// TBTree: the B-tree of one index of a table, kept in the table's index file.
//
// Leaves (page types 2, and 3 for a root that is the only page) hold one entry per record: its key
// (index_keys.h) and its physical record number. Interior pages (types 0 for the root, 1 below
// it) hold per child the smallest key of the child's subtree, the child page number and, unless
// the index has NoKeyStatistics, the number of keys in the subtree, so that a descent also yields
// the logical position of a key. All pages of one level are chained in key order through their
// previous and next links. Interior pages other than the root stay at least half full
// (redistribution and merging on deletion); leaves are never merged, only removed when empty.
// Freed pages form a chain through their next links from the index header's free-page head and
// are reused last-freed first.
//
// The tree works on the key layout of a TIndexKeys (its current slot); the descent path of the
// last insertion or deletion is kept in the object. Per index slot the object also notes the
// tree's right edge (the pages from the root to the last leaf) and its left edge (from the root
// to the first leaf) whenever a search or insertion passes along them; while the index file's
// tree edit count for the slot stays what it was then (TIndexFile::TreeEditCount), a key above
// the last leaf's last key (below the first leaf's first key) is known absent and is inserted
// without a search (ascending, or descending keys); the cache's buffers of the edge's pages are
// kept with the note and pinned again without a lookup while the cache has given up no buffer
// since (TBufferedFile::BufferDrops). A full last leaf split by such a key keeps its entries and
// hands only the new key to the new leaf, so ascending keys fill their leaves; a full first leaf
// below the root keeps only the new key and hands its entries to the new leaf, so descending keys
// fill theirs too (a root leaf splits in halves). Pages come pinned from the index file's cache
// and go back through ReleasePage; an exception releases every page the operation holds (the tree
// may then need repair).
//
// Thread-safety: used by one thread at a time, like the cursor that owns it. Insertion and
// deletion require the table's write lock; searches restart when the cache reports that another
// session changed the index file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/index_page.h"

namespace kura {

class TDataBitmap;
class TIndexFile;
class TIndexKeys;

// The searches inside one page (see TBTree::SearchPage).
enum class TPageSearch : uint8_t {
  Exact,           // the last key not greater (or slot 1); found on a leaf holding the key
  Nearest,         // leaf: the first key not smaller (or the last key); found on equal
  LowerBound,      // leaf: the first key not smaller (or the last key)
  UpperBound,      // leaf: the last key not greater (or slot 1)
  InsertPosition,  // leaf: the slot to insert after (0 = before slot 1)
  DeletePosition,  // as UpperBound
};

inline constexpr int kMaxTreeDepth = 64;

class TBTree {
 public:
  // file and keys must outlive the tree; the tree uses keys' current slot and layout.
  // recordCount answers the data file's record count (used by VerifySubtree). cursor is handed
  // to the page cache for its change detection (may be nullptr).
  TBTree(TIndexFile& file, const TIndexKeys& keys, IUnitReader* cursor = nullptr);
  TBTree(const TBTree&) = delete;
  TBTree& operator=(const TBTree&) = delete;

  // --- Page access ---
  uint32_t NextFreePage() const;
  void SetFreePageHead(uint32_t page);
  // Takes the free-page head (or appends a page: 9479 when the file may not grow) and clears it
  // for the current slot: type 0, no keys, no links, marked dirty. The page comes pinned.
  void AllocatePage(TPage*& page);
  // The same for the full-text index (slot 31).
  void AllocateTextPage(TPage*& page);
  // Puts page at the head of the free-page chain (next link := old head, key count 0). The page
  // stays pinned; release it as usual.
  void FreePage(TPage* page);
  uint32_t GetRootPage() const;
  void SetRootPage(uint32_t page);
  uint32_t GetTextDataRoot() const;
  void SetTextDataRoot(uint32_t page);
  // False when the index holds no key, or with restart set when the cache reports a change.
  // Raises 8965 for a root that is not of type 0 or 3 or holds no key.
  bool ReadRootPage(TPage*& page, bool& restart);
  // The first data page of the full-text index, reading again while a change is reported; false
  // when there is none. Raises 8965 when it is not a data page.
  bool ReadTextDataRoot(TPage*& page);
  // A page of the current slot (of slot 31); false on a reported change.
  // Raises 8965 for a page of another type (text data, no page type) or another key size.
  bool ReadPage(uint32_t number, TPage*& page);
  // Raises 8965 for a type byte of no page.
  bool ReadTextPage(uint32_t number, TPage*& page);
  // Pages of the index file: no walk over sibling links can pass more leaves than this.
  uint32_t PageCount() const;
  void ReleasePage(TPage* page);
  // A page outside the cache, cleared for the current slot.
  std::unique_ptr<TPage> NewWorkPage() const;

  // --- Descent path ---
  int Depth() const { return depth_; }
  int GetPathSlot() const { return pathSlots_[depth_]; }
  void SetPathSlot(int slot) { pathSlots_[depth_] = slot; }
  uint32_t GetPathParent() const { return pathParents_[depth_]; }
  void SetPathParent(uint32_t page) { pathParents_[depth_] = page; }
  // Depth 1, every slot and parent of the path 0 (only the levels used since the last reset
  // are cleared: an insertion at a tree's edge would otherwise clear all 65 of each).
  void ResetPath();
  // Adds 1 to the depth (8965 beyond 64 levels).
  void PushPath();
  // Subtracts 1 from the depth, never below 1.
  void PopPath();

  // --- Searches ---
  // Binary search of slots 1..key count for key over length bytes (see TPageSearch); slot gets
  // the resulting slot. When position is given, Nearest adds the keys in front of the slot to
  // it. Answers found (Exact: on a leaf only; Nearest: on an equal key). Raises 8965 for a page
  // without keys.
  bool SearchPage(const TPage& page, const uint8_t* key, uint32_t length, TPageSearch kind,
                  int& slot, bool nearest = false, uint64_t* position = nullptr) const;
  // Whether a leaf holds key (compared over the key size).
  bool SearchKey(const uint8_t* key);
  bool KeyExists(const uint8_t* key) { return SearchKey(key); }
  // Whether key is in the tree with that record number, each child's first key equal to its
  // parent entry on the way down.
  bool FindKeyOfRecord(const uint8_t* key, uint32_t record);
  // Whether the tree under page, the root, is sound: readable, with keys, its first key equal to
  // firstKey (unless nullptr), ordered, record numbers in 1..recordCount, children sound, and
  // the pages of every level linked in key order both ways (the first one without a previous
  // page, the last one without a next page); unless the index has NoKeyStatistics its key count
  // must equal keyCount (unless keyCount is nullptr). The counted keys are returned in counted.
  bool VerifySubtree(uint32_t page, const uint8_t* firstKey, const uint64_t* keyCount,
                     uint32_t recordCount, uint64_t* counted = nullptr);
  // The unique flag of slot's descriptor.
  bool IsUniqueIndex(int slot) const;
  // From slot, the number of slots (at most limit, slot itself included) in the given direction
  // whose record numbers continue the first one's by +1 (forward) or -1 (backward); with
  // reversed, by -1 forward and +1 backward (the records of a tree filled in descending order).
  int CountConsecutiveRecords(const TPage& page, int limit, int slot, bool forward,
                              bool reversed = false) const;
  // From slot of leaf page, sets the bit of every record whose key is not greater than key,
  // following the next links until a greater key or the end of the leaves. restart is set when
  // the cache reports a change. page stays the caller's. Raises 8965 for a record number outside
  // the bitmap.
  void MarkRecordsUpToKey(const TPage& page, TDataBitmap& bitmap, bool& restart, int slot,
                          const uint8_t* key);

  // --- Changes (under the table's write lock) ---
  // Inserts key with record number record. The caller refuses duplicates of a unique index.
  void InsertKey(const uint8_t* key, uint32_t record);
  // Inserts count keys (of the current slot's key size, one after the other in keys) with the
  // record numbers records, in turn: the tree and LastInsertion end as after InsertKey of each.
  // A run of keys that each go past the one before along a noted edge (ascending after the last
  // key, descending before the first) is added with the edge's pages pinned once for the run, as
  // long as its leaf does not split. The caller refuses duplicates of a unique index. ascending:
  // the caller found each key above the one before it (CompareKeys), so a run along the right
  // edge is not compared again.
  void InsertKeys(const uint8_t* keys, const uint32_t* records, size_t count,
                  bool ascending = false);
  // Removes key; 8965 (and nothing changed) when the tree does not hold it.
  void DeleteKey(const uint8_t* key);
  // Removes oldKey (8965 when missing) and inserts newKey with record; a new key that falls
  // strictly between the old key's neighbours in its leaf takes its slot in place.
  void ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, uint32_t record);
  // What the last InsertKey into one index slot's tree did: the slot's tree edit counts before
  // and after it, the leaf it went into, its slot there and, when the leaf split, the new leaf
  // and the entries the old one kept, and the key's record number. A position found in the tree
  // before the insertion (while the count was editsBefore) can be carried over it as long as the
  // count is editsAfter.
  struct TInsertion {
    uint64_t editsBefore = 0;
    uint64_t editsAfter = 0;
    uint32_t leaf = 0;  // 0: nothing recorded
    int slot = 0;
    uint32_t record = 0;
    uint32_t splitTo = 0;
    int kept = 0;
    std::vector<uint8_t> key;
  };
  // The last insertion into the current slot's tree (leaf 0 when none is known).
  const TInsertion& LastInsertion() const;

  // Raises 9729 with the index name ("Primary" when empty) and the table and database names.
  [[noreturn]] void RaiseKeyViolation() const;

 private:
  class TPinned;

  class TPinnedPath;

  // The deepest tree whose edges are noted.
  static constexpr int kRightEdgeDepth = 8;
  // The pages from the root (pages[0]) to the last (first) leaf, valid while the slot's tree
  // edit count is edits (depth 0: none noted). buffers keeps the cache's buffer of each page that
  // the last pin of the edge took (nullptr: none kept), valid while the index file's BufferDrops
  // is drops: the next pin takes them without looking the pages up.
  struct TRightEdge {
    uint64_t edits = 0;
    int depth = 0;
    std::array<uint32_t, kRightEdgeDepth> pages{};
    uint64_t drops = 0;
    std::array<TPage*, kRightEdgeDepth> buffers{};
  };
  enum class TEdgeSide { Left, Right };
  // What is noted for one index slot. Made on the slot's first note: a cursor opened for one
  // statement uses one or two of the slots, and the object is made and freed with each cursor.
  struct TSlotNotes {
    TRightEdge right;
    TRightEdge left;
    TInsertion insertion;
  };
  // The slot's notes, made now when it has none yet.
  TSlotNotes& notesOf(int slot);

  [[noreturn]] void raiseCorrupt() const;
  // Notes pages[0 .. depth - 1] as the current slot's right (left) edge, as the tree is now.
  void noteRightEdge(const uint32_t* pages, int depth) { noteEdge(TEdgeSide::Right, pages, depth); }
  void noteEdge(TEdgeSide side, const uint32_t* pages, int depth);
  // Pins the noted right edge of the current slot into path (wholePath) or only its last leaf,
  // when the tree is unchanged since, the pages still form that edge and key lies above the
  // last leaf's last key; else false.
  bool pinRightEdge(const uint8_t* key, TPinnedPath& path, bool wholePath) {
    return pinEdge(TEdgeSide::Right, key, path, wholePath);
  }
  // The same for the left edge: the first leaf, key below its first key.
  bool pinEdge(TEdgeSide side, const uint8_t* key, TPinnedPath& path, bool wholePath);
  // Descends to key with the deletion search, every page of the path pinned in path (the leaf
  // last), the descent path set; 8965 (nothing changed) when the tree does not hold key.
  void descendToDelete(const uint8_t* key, TPinnedPath& path);
  // Deletes the key the deletion descent found: the child counts along path lowered, the upper
  // pages released, the leaf's entry removed.
  void deleteAlongPath(TPinnedPath& path);
  int slot() const;
  uint16_t keySize() const;
  void clearPage(TPage& page, int indexSlot) const;
  void allocate(TPage*& page, int indexSlot);
  void readPageOf(uint32_t number, TPage*& page);  // raises instead of restarting
  // Descends with the exact search; with record, checks each child's first key against its
  // entry and the record number at the leaf.
  bool searchDown(const uint8_t* key, const uint32_t* record);
  void checkRoot(TPage& page);
  void checkChild(TPage& page);
  // Per level of a tree being verified: the page met last in key order and its next link.
  struct TLevelEnd {
    uint32_t page = 0;
    uint32_t next = 0;
  };
  bool verifySubtree(uint32_t page, const uint8_t* firstKey, const uint64_t* keyCount,
                     uint32_t recordCount, uint64_t* counted, int depth,
                     std::vector<TLevelEnd>& levels);
  void collapseRoot(TPage& root);

  // Inserts key after the path slot of page and splits the page when it overflows; the first
  // keys of the pages above follow unless the caller set them already (parentKeysSet).
  void InsertIntoPage(TPage& page, const uint8_t* key, uint32_t childCount, uint32_t pointer,
                      bool parentKeysSet = false);
  // InsertKey's work when no noted edge takes the key: a first key makes the root, any other one
  // is placed by a descent. InsertKeys records what it did (the slot's notes).
  void insertKey(const uint8_t* key, uint32_t record);
  // Inserts keys from the first one on along the current slot's right or left edge, noted since
  // the tree's last edit, for as long as each key goes past the one before and the leaf takes it
  // without a split (the key that splits it is the run's last); answers how many (0: the first
  // key does not go along a noted edge, nothing changed). before gets the slot's edit count from
  // before the last key of the run. ascending as for InsertKeys.
  size_t insertAlongEdge(const uint8_t* keys, const uint32_t* records, size_t count,
                         uint64_t& before, bool ascending);
  // Where the key that overfilled a page went: after the last key of the last leaf, before the
  // first key of the first leaf below the root, or elsewhere.
  enum class TSplitAt { Middle, End, Start };
  // Moves the upper half of a's entries to b (a new page after a); at the end of the leaf level
  // only the last entry moves, at its start all but the first one.
  void SplitPage(TPage& a, TPage& b, TSplitAt at);
  void UpdateParentKey(const uint8_t* key);
  void DeleteFromPage(TPage& page);
  void rebalanceInterior(TPage& page);
  void MergeIntoPrior(TPage& page, TPage& prior);
  void MergeIntoNext(TPage& page, TPage& next);
  void BorrowFromPrior(TPage& page, TPage& prior);
  void BorrowFromNext(TPage& page, TPage& next);
  void removeEmptyPage(TPage& page);

  TIndexFile& file_;
  const TIndexKeys& keys_;
  IUnitReader* cursor_;
  int depth_ = 1;
  std::array<int, kMaxTreeDepth + 1> pathSlots_{};
  std::array<uint32_t, kMaxTreeDepth + 1> pathParents_{};
  // The deepest level PushPath reached since the last ResetPath: no path entry beyond it is set.
  int pathUsed_ = 1;
  std::array<std::unique_ptr<TSlotNotes>, kIndexSlotCount> notes_{};
  // The leaf-level effect of the insertion under way, filled by InsertIntoPage.
  TInsertion leafInsertion_;
};

}  // namespace kura
