#include "engine/storage/btree/btree.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/library/data_bitmap.h"
#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/storage/btree/index_keys.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/table_codec.h"

namespace kura {

// A page pinned for the length of a scope: released on every way out, exceptions included.
class TBTree::TPinned {
 public:
  explicit TPinned(TBTree& tree) : tree_(tree) {}
  ~TPinned() { release(); }
  TPinned(const TPinned&) = delete;
  TPinned& operator=(const TPinned&) = delete;

  TPage*& ref() { return page_; }
  TPage* operator->() const { return page_; }
  TPage& operator*() const { return *page_; }
  void release() {
    tree_.ReleasePage(page_);
    page_ = nullptr;
  }

 private:
  TBTree& tree_;
  TPage* page_ = nullptr;
};

// The pages of one descent, pinned until released or the scope ends (exceptions included).
class TBTree::TPinnedPath {
 public:
  explicit TPinnedPath(TBTree& tree) : tree_(tree) {}
  ~TPinnedPath() { releaseFront(depth_); }
  TPinnedPath(const TPinnedPath&) = delete;
  TPinnedPath& operator=(const TPinnedPath&) = delete;

  // A new last entry for a page to be read into (8965 beyond the deepest tree).
  TPage*& push() {
    if (depth_ > kMaxTreeDepth) tree_.raiseCorrupt();
    pages_[depth_] = nullptr;
    return pages_[depth_++];
  }
  int depth() const { return depth_; }
  TPage& operator[](int i) const { return *pages_[i]; }
  // Releases the first count pages (those of the upper levels); the others stay pinned.
  void releaseFront(int count) {
    for (int i = released_; i < count && i < depth_; ++i) tree_.ReleasePage(pages_[i]);
    released_ = std::max(released_, count);
  }

 private:
  TBTree& tree_;
  std::array<TPage*, kMaxTreeDepth + 1> pages_;  // entries below depth_ only
  int depth_ = 0;
  int released_ = 0;
};

namespace {

// Inserts entry i of from after slot after of to (after becomes the new slot).
void copyEntry(const TPage& from, int i, TPage& to, int& after) {
  to.InsertSlot(from.SlotKey(i), after);
  to.SetPointer(after, from.GetPointer(i));
  to.SetChildCount(after, from.GetChildCount(i));
}

// Recomputes the compression counts of every entry and the packed size of a page.
void refreshCompression(TPage& page) {
  for (int i = 1; i <= page.GetKeyCount(); ++i) page.UpdateCompression(i, true, true);
  page.RecomputeUsedBytes();
  page.SetDirty(true);
}

uint32_t totalOf(const TPage& page) { return static_cast<uint32_t>(page.TotalKeys()); }

}  // namespace

TBTree::TBTree(TIndexFile& file, const TIndexKeys& keys, IUnitReader* cursor)
    : file_(file), keys_(keys), cursor_(cursor) {}

void TBTree::raiseCorrupt() const {
  RaiseTableError(KURA_INDEXCORRUPT, file_.GetTableName(), file_.GetDatabaseName());
}

int TBTree::slot() const { return keys_.CurrentSlot(); }
uint16_t TBTree::keySize() const { return keys_.KeySize(); }

// ---- Page access ----

uint32_t TBTree::NextFreePage() const { return file_.NextFreePage(); }
void TBTree::SetFreePageHead(uint32_t page) { file_.SetFreePageHead(page); }

void TBTree::clearPage(TPage& page, int indexSlot) const {
  // Not TPage::Clear: a reused page may be queued for writing, and that mark must stay.
  page.SetKeyCount(0);
  page.SetLayout(file_.PageLayout(indexSlot), indexSlot);
  page.SetPageType(kRootPage);
  page.SetPrevPage(0);
  page.SetNextPage(0);
  page.RecomputeUsedBytes();
  page.ZeroData();
  page.SetDirty(true);
}

void TBTree::allocate(TPage*& page, int indexSlot) {
  TBuffer* buffer = nullptr;
  // Allocation runs under the table's write lock, where no other session changes the file: a
  // change report here means the file is not what the header says.
  if (!file_.GetBuffer(cursor_, indexSlot, buffer, 0, false, file_.NextFreePage())) {
    raiseCorrupt();
  }
  page = static_cast<TPage*>(buffer);
  file_.SetFreePageHead(page->GetNextPage());
  clearPage(*page, indexSlot);
}

void TBTree::AllocatePage(TPage*& page) { allocate(page, slot()); }
void TBTree::AllocateTextPage(TPage*& page) { allocate(page, kFullTextIndexSlot); }

void TBTree::FreePage(TPage* page) {
  page->SetNextPage(file_.Header().freePageHead);
  page->SetKeyCount(0);
  page->RecomputeUsedBytes();
  page->SetDirty(true);
  file_.SetFreePageHead(page->UnitNumber());
}

uint32_t TBTree::GetRootPage() const { return file_.GetRootPage(slot()); }
void TBTree::SetRootPage(uint32_t page) { file_.SetRootPage(slot(), page); }
uint32_t TBTree::GetTextDataRoot() const { return file_.GetDataRootPage(kFullTextIndexSlot); }
void TBTree::SetTextDataRoot(uint32_t page) { file_.SetDataRootPage(kFullTextIndexSlot, page); }

bool TBTree::ReadPage(uint32_t number, TPage*& page) {
  page = nullptr;
  // Page 0, or one past the end, would be created rather than read: a pointer to it is damage.
  if (number == 0 || !file_.IsValidPage(number)) raiseCorrupt();
  TBuffer* buffer = nullptr;
  if (!file_.GetBuffer(cursor_, slot(), buffer, 0, false, number)) return false;
  page = static_cast<TPage*>(buffer);
  // A tree page is a root, interior or leaf page of this index. A text data page or a type byte
  // of no page keeps no entries for the key count it states; a page of another index has slots
  // of another key size.
  if (page->GetPageType() > kRootLeafPage || page->Layout().keySize != keySize()) {
    ReleasePage(page);
    page = nullptr;
    raiseCorrupt();
  }
  return true;
}

bool TBTree::ReadTextPage(uint32_t number, TPage*& page) {
  page = nullptr;
  if (number == 0 || !file_.IsValidPage(number)) raiseCorrupt();
  TBuffer* buffer = nullptr;
  if (!file_.GetBuffer(cursor_, kFullTextIndexSlot, buffer, 0, false, number)) return false;
  page = static_cast<TPage*>(buffer);
  if (page->GetPageType() > kDataPage) {
    ReleasePage(page);
    page = nullptr;
    raiseCorrupt();
  }
  return true;
}

void TBTree::ReleasePage(TPage* page) { file_.ReleaseBuffer(page); }

uint32_t TBTree::PageCount() const { return file_.GetUnitCount(); }

std::unique_ptr<TPage> TBTree::NewWorkPage() const {
  auto page = std::make_unique<TPage>(file_);
  page->Clear(slot());
  return page;
}

void TBTree::checkRoot(TPage& page) {
  const uint8_t type = page.GetPageType();
  if ((type != kRootPage && type != kRootLeafPage) || page.GetKeyCount() == 0) raiseCorrupt();
}

void TBTree::checkChild(TPage& page) {
  const uint8_t type = page.GetPageType();
  if ((type != kInteriorPage && type != kLeafPage) || page.GetKeyCount() == 0) raiseCorrupt();
}

bool TBTree::ReadRootPage(TPage*& page, bool& restart) {
  restart = false;
  page = nullptr;
  const uint32_t root = GetRootPage();
  if (root == 0) return false;
  TPinned pinned(*this);
  if (!ReadPage(root, pinned.ref())) {
    restart = true;
    return false;
  }
  checkRoot(*pinned);
  std::swap(page, pinned.ref());
  return true;
}

bool TBTree::ReadTextDataRoot(TPage*& page) {
  page = nullptr;
  const uint32_t root = GetTextDataRoot();
  if (root == 0) return false;
  TPinned pinned(*this);
  while (!ReadTextPage(root, pinned.ref())) {
  }
  if (pinned->GetPageType() != kDataPage) raiseCorrupt();
  std::swap(page, pinned.ref());
  return true;
}

void TBTree::readPageOf(uint32_t number, TPage*& page) {
  if (!ReadPage(number, page)) raiseCorrupt();
}

// ---- Descent path ----

void TBTree::ResetPath() {
  const auto used = static_cast<size_t>(pathUsed_) + 1;
  std::fill_n(pathSlots_.begin(), used, 0);
  std::fill_n(pathParents_.begin(), used, 0u);
  pathUsed_ = 1;
  depth_ = 1;
}

void TBTree::PushPath() {
  if (depth_ >= kMaxTreeDepth) raiseCorrupt();
  ++depth_;
  if (depth_ > pathUsed_) pathUsed_ = depth_;
}

void TBTree::PopPath() {
  if (depth_ > 1) --depth_;
}

// ---- Searches ----

bool TBTree::SearchPage(const TPage& page, const uint8_t* key, uint32_t length, TPageSearch kind,
                        int& slot, bool nearest, uint64_t* position) const {
  const int count = page.GetKeyCount();
  if (count == 0) raiseCorrupt();
  const bool leaf = IsLeafPageType(page.GetPageType());
  int lo = 1;
  int hi = count;
  bool found = false;
  slot = 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    slot = mid;
    const int result = keys_.CompareKeys(page.SlotKey(mid), key, length);
    if (result < 0) {
      lo = mid + 1;
      const bool stepUp =
          leaf && (kind == TPageSearch::LowerBound || (kind == TPageSearch::Nearest && nearest));
      if (stepUp && hi < lo && lo <= count) slot = lo;
    } else if (result == 0) {
      found = kind == TPageSearch::Nearest || (kind == TPageSearch::Exact && leaf);
      break;
    } else {
      hi = mid - 1;
      if (hi >= lo) continue;
      switch (kind) {
        case TPageSearch::Nearest:
          if (!(leaf && nearest) && hi > 0) slot = hi;
          break;
        case TPageSearch::LowerBound:
          if (!leaf && hi > 0) slot = hi;
          break;
        case TPageSearch::InsertPosition:
          if (leaf ? hi >= 0 : hi > 0) slot = hi;
          break;
        default:  // Exact, UpperBound, DeletePosition
          if (hi > 0) slot = hi;
          break;
      }
    }
  }
  if (kind == TPageSearch::Nearest && position != nullptr) *position += page.KeysBefore(slot);
  return found;
}

bool TBTree::SearchKey(const uint8_t* key) {
  {
    TPinnedPath edge(*this);
    if (pinRightEdge(key, edge, false)) return false;  // above every key of the tree
  }
  {
    TPinnedPath edge(*this);
    if (pinEdge(TEdgeSide::Left, key, edge, false)) return false;  // below every key
  }
  return searchDown(key, nullptr);
}

bool TBTree::FindKeyOfRecord(const uint8_t* key, uint32_t record) {
  return searchDown(key, &record);
}

bool TBTree::searchDown(const uint8_t* key, const uint32_t* record) {
  std::vector<uint8_t> entryKey(keySize());
  for (;;) {
    bool restart = false;
    TPinned page(*this);
    if (!ReadRootPage(page.ref(), restart)) {
      if (restart) continue;
      return false;
    }
    std::array<uint32_t, kRightEdgeDepth> pages{};
    bool onEdge = true;
    bool onLeftEdge = true;
    for (int level = 1;; ++level) {
      int s = 0;
      const bool found = SearchPage(*page, key, keySize(), TPageSearch::Exact, s);
      if (level <= kRightEdgeDepth) pages[level - 1] = page->UnitNumber();
      if (IsLeafPageType(page->GetPageType())) {
        if (onEdge && level <= kRightEdgeDepth && page->GetNextPage() == 0) {
          noteRightEdge(pages.data(), level);
        }
        if (onLeftEdge && level <= kRightEdgeDepth) noteEdge(TEdgeSide::Left, pages.data(), level);
        return found && (record == nullptr || page->GetPointer(s) == *record);
      }
      onEdge = onEdge && s == page->GetKeyCount();
      onLeftEdge = onLeftEdge && s == 1;
      if (level >= kMaxTreeDepth) raiseCorrupt();
      const uint32_t child = page->GetPointer(s);
      std::memcpy(entryKey.data(), page->SlotKey(s), keySize());
      page.release();
      if (!ReadPage(child, page.ref())) break;  // restart
      checkChild(*page);
      if (record != nullptr &&
          keys_.CompareKeys(page->SlotKey(1), entryKey.data(), keySize()) != 0) {
        return false;
      }
    }
  }
}

bool TBTree::VerifySubtree(uint32_t page, const uint8_t* firstKey, const uint64_t* keyCount,
                           uint32_t recordCount, uint64_t* counted) {
  std::vector<TLevelEnd> levels;
  if (!verifySubtree(page, firstKey, keyCount, recordCount, counted, 1, levels)) return false;
  // The last page met on every level ends its level.
  return std::all_of(levels.begin(), levels.end(), [](const TLevelEnd& e) { return e.next == 0; });
}

bool TBTree::verifySubtree(uint32_t number, const uint8_t* firstKey, const uint64_t* keyCount,
                           uint32_t recordCount, uint64_t* counted, int depth,
                           std::vector<TLevelEnd>& levels) {
  if (depth > kMaxTreeDepth) return false;
  TPinned page(*this);
  try {
    if (!ReadPage(number, page.ref())) return false;
  } catch (const EKuraEngineError& e) {
    // An unreadable page is what this check reports; other failures (the disk) go on up.
    if (e.ErrorCode() != KURA_INDEXCORRUPT) throw;
    return false;
  }
  const int count = page->GetKeyCount();
  if (count == 0) return false;
  // The pages are met in key order on every level: each must be linked with the one met before
  // it on its level, both ways, and the first of a level has no previous page.
  if (levels.size() < static_cast<size_t>(depth)) levels.resize(static_cast<size_t>(depth));
  TLevelEnd& level = levels[static_cast<size_t>(depth) - 1];
  if (page->GetPrevPage() != level.page || (level.page != 0 && level.next != number)) return false;
  level.page = number;
  level.next = page->GetNextPage();
  if (firstKey != nullptr && keys_.CompareKeys(page->SlotKey(1), firstKey, keySize()) != 0) {
    return false;
  }
  for (int i = 2; i <= count; ++i) {
    if (keys_.CompareKeys(page->SlotKey(i - 1), page->SlotKey(i), keySize()) >= 0) return false;
  }
  uint64_t total = 0;
  if (IsLeafPageType(page->GetPageType())) {
    for (int i = 1; i <= count; ++i) {
      const uint32_t record = page->GetPointer(i);
      if (record < 1 || record > recordCount) return false;
    }
    total = static_cast<uint64_t>(count);
  } else {
    for (int i = 1; i <= count; ++i) {
      const uint64_t expected = page->GetChildCount(i);
      if (!verifySubtree(page->GetPointer(i), page->SlotKey(i), &expected, recordCount, nullptr,
                         depth + 1, levels)) {
        return false;
      }
      total += expected;
    }
  }
  if (!keys_.Layout().noKeyStatistics && keyCount != nullptr && total != *keyCount) return false;
  if (counted != nullptr) *counted = total;
  return true;
}

bool TBTree::IsUniqueIndex(int indexSlot) const {
  return file_.GetIndexDescriptor(indexSlot).unique != 0;
}

int TBTree::CountConsecutiveRecords(const TPage& page, int limit, int from, bool forward,
                                    bool reversed) const {
  const int count = page.GetKeyCount();
  if (from < 1 || from > count) return 0;
  const int step = forward ? 1 : -1;
  const int64_t recordStep = reversed ? -step : step;
  const int64_t first = page.GetPointer(from);
  int result = 0;
  for (int s = from; s >= 1 && s <= count && result < limit; s += step) {
    if (int64_t{page.GetPointer(s)} != first + recordStep * result) break;
    ++result;
  }
  return result;
}

void TBTree::MarkRecordsUpToKey(const TPage& page, TDataBitmap& bitmap, bool& restart, int from,
                                const uint8_t* key) {
  restart = false;
  TPinned next(*this);
  const TPage* current = &page;
  // A walk over more leaves than the file holds pages follows a cycle of next links.
  uint32_t leaves = 0;
  for (int s = from;; s = 1) {
    for (; s <= current->GetKeyCount(); ++s) {
      if (keys_.CompareKeys(current->SlotKey(s), key, keySize()) > 0) return;
      const uint32_t record = current->GetPointer(s);
      if (record < 1 || record > bitmap.Size()) raiseCorrupt();
      bitmap.SetBit(record);
    }
    const uint32_t following = current->GetNextPage();
    if (following == 0) return;
    if (++leaves > file_.GetUnitCount()) raiseCorrupt();
    next.release();
    if (!ReadPage(following, next.ref())) {
      restart = true;
      return;
    }
    if (next->GetPageType() != kLeafPage) raiseCorrupt();
    current = &*next;
  }
}

// ---- The right edge ----

TBTree::TSlotNotes& TBTree::notesOf(int slot) {
  std::unique_ptr<TSlotNotes>& notes = notes_[static_cast<size_t>(slot)];
  if (notes == nullptr) notes = std::make_unique<TSlotNotes>();
  return *notes;
}

void TBTree::noteEdge(TEdgeSide side, const uint32_t* pages, int depth) {
  const int s = slot();
  if (s < 0 || s >= kIndexSlotCount || depth < 1 || depth > kRightEdgeDepth) return;
  TSlotNotes& notes = notesOf(s);
  TRightEdge& edge = side == TEdgeSide::Right ? notes.right : notes.left;
  // A level that keeps its page keeps its buffer; a new page is looked up when next pinned.
  for (int d = 0; d < depth; ++d) {
    const auto level = static_cast<size_t>(d);
    if (d >= edge.depth || edge.pages[level] != pages[d]) {
      edge.pages[level] = pages[d];
      edge.buffers[level] = nullptr;
    }
  }
  edge.depth = depth;
  edge.edits = file_.TreeEditCount(s);
}

bool TBTree::pinEdge(TEdgeSide side, const uint8_t* key, TPinnedPath& path, bool wholePath) {
  const int s = slot();
  if (s < 0 || s >= kIndexSlotCount) return false;
  TSlotNotes* notes = notes_[static_cast<size_t>(s)].get();
  if (notes == nullptr) return false;
  const bool right = side == TEdgeSide::Right;
  TRightEdge& edge = right ? notes->right : notes->left;
  if (edge.depth == 0 || edge.edits != file_.TreeEditCount(s) || edge.pages[0] != GetRootPage()) {
    return false;
  }
  // A buffer kept by an earlier pin is still its page's while no buffer has left the cache since
  // (the drop count noted with it): it is pinned again without a lookup.
  const uint64_t drops = file_.BufferDrops();
  if (edge.drops != drops) {
    edge.buffers.fill(nullptr);
    edge.drops = drops;
  }
  // The edit count says the tree is as it was; the pages are checked all the same, so that a
  // stale note can only cost a full descent.
  for (int d = wholePath ? 0 : edge.depth - 1; d < edge.depth; ++d) {
    const uint32_t number = edge.pages[static_cast<size_t>(d)];
    TPage*& pinned = path.push();
    TPage*& held = edge.buffers[static_cast<size_t>(d)];
    if (held != nullptr) {
      file_.PinHeld(held);
      pinned = held;
    } else {
      if (!file_.IsValidPage(number) || !ReadPage(number, pinned)) return false;
      held = pinned;
    }
    const TPage& page = *pinned;
    const bool leaf = d + 1 == edge.depth;
    const uint8_t type = page.GetPageType();
    const uint8_t wanted =
        d == 0 ? (leaf ? kRootLeafPage : kRootPage) : (leaf ? kLeafPage : kInteriorPage);
    const int count = page.GetKeyCount();
    if (type != wanted || count == 0) return false;
    if (right) {
      if (page.GetNextPage() != 0) return false;
      if (!leaf && page.GetPointer(count) != edge.pages[static_cast<size_t>(d) + 1]) return false;
      if (leaf && keys_.CompareKeys(page.SlotKey(count), key, keySize()) >= 0) return false;
    } else {
      // Each page's first child from the root on is the first leaf.
      if (!leaf && page.GetPointer(1) != edge.pages[static_cast<size_t>(d) + 1]) return false;
      if (leaf && keys_.CompareKeys(page.SlotKey(1), key, keySize()) <= 0) return false;
    }
  }
  return true;
}

// ---- Insertion ----

const TBTree::TInsertion& TBTree::LastInsertion() const {
  static const TInsertion none;
  const int s = slot();
  const TSlotNotes* notes =
      s >= 0 && s < kIndexSlotCount ? notes_[static_cast<size_t>(s)].get() : nullptr;
  return notes != nullptr ? notes->insertion : none;
}

void TBTree::InsertKey(const uint8_t* key, uint32_t record) { InsertKeys(key, &record, 1); }

void TBTree::InsertKeys(const uint8_t* keys, const uint32_t* records, size_t count,
                        bool ascending) {
  const int s = slot();
  const size_t size = keySize();
  if (s < 0 || s >= kIndexSlotCount) {
    for (size_t i = 0; i < count; ++i) insertKey(keys + i * size, records[i]);
    return;
  }
  for (size_t i = 0; i < count;) {
    TInsertion& done = notesOf(s).insertion;
    done.leaf = 0;  // nothing known until the insertion is complete
    leafInsertion_.leaf = 0;
    uint64_t before = file_.TreeEditCount(s);
    size_t taken = GetRootPage() != 0
                       ? insertAlongEdge(keys + i * size, records + i, count - i, before, ascending)
                       : 0;
    if (taken == 0) {
      insertKey(keys + i * size, records[i]);
      taken = 1;
    }
    i += taken;
    if (leafInsertion_.leaf == 0) continue;
    done.editsBefore = before;
    done.editsAfter = file_.TreeEditCount(s);
    done.leaf = leafInsertion_.leaf;
    done.slot = leafInsertion_.slot;
    done.record = records[i - 1];
    done.splitTo = leafInsertion_.splitTo;
    done.kept = leafInsertion_.kept;
    done.key.assign(keys + (i - 1) * size, keys + i * size);
  }
}

size_t TBTree::insertAlongEdge(const uint8_t* keys, const uint32_t* records, size_t count,
                               uint64_t& before, bool ascending) {
  // Only an edge noted since the tree's last edit can be pinned: a run of keys in one order tries
  // its own edge alone, not the other one first.
  const int indexSlot = slot();
  TSlotNotes* notes = indexSlot >= 0 && indexSlot < kIndexSlotCount
                          ? notes_[static_cast<size_t>(indexSlot)].get()
                          : nullptr;
  if (notes == nullptr || count == 0) return 0;
  const uint64_t edits = file_.TreeEditCount(indexSlot);
  for (const TEdgeSide side : {TEdgeSide::Right, TEdgeSide::Left}) {
    const bool right = side == TEdgeSide::Right;
    TRightEdge& edge = right ? notes->right : notes->left;
    if (edge.depth == 0 || edge.edits != edits) continue;
    TPinnedPath path(*this);
    if (!pinEdge(side, keys, path, true)) continue;
    // The pages stay pinned for the whole run: nothing but this tree uses the file meanwhile, and
    // an exclusive file's write-back passes pinned buffers by.
    const int last = path.depth() - 1;
    TPage& leaf = path[last];
    const size_t size = keySize();
    // A key above every key goes after the last one, a key below every key before the first
    // one: the path a descent takes there (the last or the first child on every level), which
    // the run's keys share while the leaf does not split.
    ResetPath();
    for (int d = 0; d < last; ++d) {
      const TPage& page = path[d];
      SetPathSlot(right ? page.GetKeyCount() : 1);
      PushPath();
      SetPathParent(page.UnitNumber());
    }
    // The pages above the leaf count the keys it took (and, below every key, start with the
    // last of them) once for the keys added since they were last brought up to date: before a
    // key that may split the leaf, whose split reads them, and when the run ends.
    uint32_t uncounted = 0;
    const uint8_t* firstKey = nullptr;
    const auto countAbove = [&] {
      if (uncounted == 0) return;
      for (int d = 0; d < last; ++d) {
        TPage& page = path[d];
        const int s = right ? page.GetKeyCount() : 1;
        page.SetChildCount(s, page.GetChildCount(s) + uncounted);
        if (!right) page.SetSlotKey(1, firstKey);
      }
      uncounted = 0;
    };
    size_t done = 0;
    bool split = false;
    try {
      while (done < count) {
        const uint8_t* key = keys + done * size;
        // The edge took the first key; each later one must go past the key before it, as
        // pinning the edge again would ask. Without a split the leaf's last key is the one
        // before: ascending keys go past it.
        if (done > 0 && !(right && ascending)) {
          const int order =
              keys_.CompareKeys(leaf.SlotKey(right ? leaf.GetKeyCount() : 1), key, size);
          if (right ? order >= 0 : order <= 0) break;
        }
        if (right) {
          // The keys that follow in ascending order go after the last one together, for as long
          // as the leaf surely takes them: no split, no descent, the path as it stands.
          size_t run = ascending ? count - done : 1;
          while (done + run < count &&
                 keys_.CompareKeys(key + (run - 1) * size, key + run * size, size) < 0) {
            ++run;
          }
          const size_t taken = leaf.AppendLeafEntries(key, records + done, run);
          if (taken > 0) {
            // Each entry counted one edit: the last one's came after this count.
            before = file_.TreeEditCount(indexSlot) - 1;
            uncounted += static_cast<uint32_t>(taken);
            done += taken;
            SetPathSlot(leaf.GetKeyCount());
            leafInsertion_.leaf = leaf.UnitNumber();
            leafInsertion_.slot = leaf.GetKeyCount();
            leafInsertion_.splitTo = 0;
            continue;
          }
        }
        before = file_.TreeEditCount(indexSlot);
        ++uncounted;
        if (!right) firstKey = key;
        if (!leaf.TakesOneMore()) countAbove();
        SetPathSlot(right ? leaf.GetKeyCount() : 0);
        InsertIntoPage(leaf, key, 0, records[done], !right);
        ++done;
        // A leaf that split changed the edge: the next key finds its place by a descent, which
        // notes the edge anew.
        split = right ? leaf.GetNextPage() != 0 : leafInsertion_.splitTo != 0;
        if (split) break;
      }
    } catch (...) {
      countAbove();
      throw;
    }
    countAbove();
    // Without a split the pages above the leaf stand as they were: the note only takes up the
    // new edit count.
    if (!split) edge.edits = file_.TreeEditCount(indexSlot);
    return done;
  }
  return 0;
}

void TBTree::insertKey(const uint8_t* key, uint32_t record) {
  const uint32_t root = GetRootPage();
  if (root == 0) {
    TPinned page(*this);
    AllocatePage(page.ref());
    page->SetPageType(kRootLeafPage);
    int s = 0;
    page->InsertSlot(key, s);
    page->SetPointer(s, record);
    page->UpdateCompression(s, true, false);
    SetRootPage(page->UnitNumber());
    const uint32_t number = page->UnitNumber();
    noteRightEdge(&number, 1);
    noteEdge(TEdgeSide::Left, &number, 1);
    return;
  }
  ResetPath();
  std::array<uint32_t, kRightEdgeDepth> pages{};
  bool onEdge = true;
  bool onLeftEdge = true;
  TPinned page(*this);
  readPageOf(root, page.ref());
  checkRoot(*page);
  for (;;) {
    int s = 0;
    SearchPage(*page, key, keySize(), TPageSearch::InsertPosition, s);
    SetPathSlot(s);
    if (depth_ <= kRightEdgeDepth) pages[static_cast<size_t>(depth_) - 1] = page->UnitNumber();
    if (IsLeafPageType(page->GetPageType())) break;
    onEdge = onEdge && s == page->GetKeyCount();
    onLeftEdge = onLeftEdge && s == 1;
    page->IncChildCount(s);
    const uint32_t child = page->GetPointer(s);
    const uint32_t parent = page->UnitNumber();
    page.release();
    PushPath();
    SetPathParent(parent);
    readPageOf(child, page.ref());
    checkChild(*page);
  }
  const int depth = depth_;
  InsertIntoPage(*page, key, 0, record);
  // A leaf still last after the insertion did not split: the path above it stands as it was.
  if (onEdge && depth <= kRightEdgeDepth && page->GetNextPage() == 0) {
    noteRightEdge(pages.data(), depth);
  }
  if (onLeftEdge && depth <= kRightEdgeDepth && leafInsertion_.splitTo == 0) {
    noteEdge(TEdgeSide::Left, pages.data(), depth);
  }
}

void TBTree::InsertIntoPage(TPage& page, const uint8_t* key, uint32_t childCount, uint32_t pointer,
                            bool parentKeysSet) {
  int s = GetPathSlot();
  const bool leaf = IsLeafPageType(page.GetPageType());
  if (leaf && s == page.GetKeyCount()) {
    // After the last key of a leaf (an ascending fill): no entry behind it changes.
    page.AppendLeafEntry(key, pointer, s);
  } else {
    page.InsertSlot(key, s);
    page.SetPointer(s, pointer);
    page.SetChildCount(s, childCount);
    page.UpdateCompression(s, true, false);
  }
  SetPathSlot(s);
  if (leaf) {
    leafInsertion_.leaf = page.UnitNumber();
    leafInsertion_.slot = s;
    leafInsertion_.splitTo = 0;
  }
  if (!parentKeysSet) UpdateParentKey(key);
  if (!page.IsOverFull()) return;

  const bool wasRoot = page.GetPageType() == kRootPage || page.GetPageType() == kRootLeafPage;
  // A key added after the last one of the last leaf: ascending keys are likely to follow. A key
  // put before the first one of the first leaf below the root: descending keys are.
  TSplitAt at = TSplitAt::Middle;
  if (leaf && page.GetNextPage() == 0 && s == page.GetKeyCount()) {
    at = TSplitAt::End;
  } else if (page.GetPageType() == kLeafPage && page.GetPrevPage() == 0 && s == 1) {
    at = TSplitAt::Start;
  }
  TPinned right(*this);
  AllocatePage(right.ref());
  SplitPage(page, *right, at);
  if (leaf) {
    leafInsertion_.splitTo = right->UnitNumber();
    leafInsertion_.kept = page.GetKeyCount();
  }
  if (wasRoot) {
    if (depth_ != 1) RaiseTableError(KURA_TABLEFULL, file_.GetTableName(), file_.GetDatabaseName());
    TPinned root(*this);
    AllocatePage(root.ref());
    root->SetPageType(kRootPage);
    int r = 0;
    for (TPage* child : {&page, &*right}) {
      root->InsertSlot(child->SlotKey(1), r);
      root->SetPointer(r, child->UnitNumber());
      root->SetChildCount(r, totalOf(*child));
    }
    SetRootPage(root->UnitNumber());
    return;
  }
  const uint32_t parentNumber = GetPathParent();
  if (parentNumber == 0) raiseCorrupt();
  const int saved = depth_;
  PopPath();
  TPinned parent(*this);
  readPageOf(parentNumber, parent.ref());
  if (GetPathSlot() < 1 || GetPathSlot() > parent->GetKeyCount()) raiseCorrupt();
  parent->SetChildCount(GetPathSlot(), totalOf(page));
  const std::vector<uint8_t> rightKey(right->SlotKey(1), right->SlotKey(1) + keySize());
  InsertIntoPage(*parent, rightKey.data(), totalOf(*right), right->UnitNumber());
  depth_ = saved;
}

void TBTree::SplitPage(TPage& a, TPage& b, TSplitAt at) {
  const int n = a.GetKeyCount();
  // The entries before the last one (after the first one) fitted before it came: they stay
  // together, in a full page.
  int keep = n - n / 2;
  if (n >= 2 && at == TSplitAt::End) keep = n - 1;
  if (n >= 2 && at == TSplitAt::Start) keep = 1;
  const uint8_t type = IsLeafPageType(a.GetPageType()) ? kLeafPage : kInteriorPage;
  b.SetPageType(type);
  a.MoveSlotsTo(keep + 1, b);
  a.SetPageType(type);

  const uint32_t oldNext = a.GetNextPage();
  b.SetNextPage(oldNext);
  if (oldNext != 0) {
    TPinned following(*this);
    readPageOf(oldNext, following.ref());
    following->SetPrevPage(b.UnitNumber());
  }
  a.SetNextPage(b.UnitNumber());
  b.SetPrevPage(a.UnitNumber());

  if (IsCompressedLeaf(a.Layout(), type)) {
    // Halving the entries need not halve the packed bytes: move entries until both fit.
    const uint32_t room = a.Size();
    if (a.GetUsedBytes() > room) {
      while (a.GetUsedBytes() > room && a.GetKeyCount() > 1) {
        int front = 0;
        copyEntry(a, a.GetKeyCount(), b, front);
        int last = a.GetKeyCount();
        a.DeleteSlot(last);
        refreshCompression(a);
        refreshCompression(b);
      }
    } else {
      while (b.GetUsedBytes() > room && b.GetKeyCount() > 1) {
        int end = a.GetKeyCount();
        copyEntry(b, 1, a, end);
        int first = 1;
        b.DeleteSlot(first);
        refreshCompression(a);
        refreshCompression(b);
      }
    }
  }
  if (a.IsOverFull() || b.IsOverFull()) raiseCorrupt();
  // The first leaf, left with the key that came in front of its first one, is likely to take the
  // descending keys that follow there: it keeps room in front for as many entries as it handed
  // on, instead of growing it a few slots at a time.
  if (at == TSplitAt::Start && type == kLeafPage) a.KeepFrontRoom(b.GetKeyCount());
}

void TBTree::UpdateParentKey(const uint8_t* key) {
  const uint32_t parentNumber = GetPathParent();
  if (parentNumber == 0 || GetPathSlot() != 1) return;
  const int saved = depth_;
  PopPath();
  {
    TPinned parent(*this);
    readPageOf(parentNumber, parent.ref());
    if (GetPathSlot() == 0) SetPathSlot(1);
    if (GetPathSlot() > parent->GetKeyCount()) raiseCorrupt();
    parent->SetSlotKey(GetPathSlot(), key);
    UpdateParentKey(key);
  }
  depth_ = saved;
}

// ---- Deletion ----

void TBTree::DeleteKey(const uint8_t* key) {
  TPinnedPath path(*this);
  descendToDelete(key, path);
  deleteAlongPath(path);
}

void TBTree::deleteAlongPath(TPinnedPath& path) {
  for (int d = 1; d < depth_; ++d) path[d - 1].DecChildCount(pathSlots_[d]);
  path.releaseFront(depth_ - 1);
  DeleteFromPage(path[depth_ - 1]);
}

void TBTree::descendToDelete(const uint8_t* key, TPinnedPath& path) {
  const uint32_t root = GetRootPage();
  if (root == 0) raiseCorrupt();
  ResetPath();
  readPageOf(root, path.push());
  checkRoot(path[0]);
  for (;;) {
    TPage& page = path[depth_ - 1];
    int s = 0;
    SearchPage(page, key, keySize(), TPageSearch::DeletePosition, s);
    SetPathSlot(s);
    if (IsLeafPageType(page.GetPageType())) break;
    const uint32_t child = page.GetPointer(s);
    PushPath();
    SetPathParent(page.UnitNumber());
    readPageOf(child, path.push());
    checkChild(path[depth_ - 1]);
  }
  // Nothing is changed before the key is known to be there.
  if (keys_.CompareKeys(path[depth_ - 1].SlotKey(GetPathSlot()), key, keySize()) != 0) {
    raiseCorrupt();
  }
}

void TBTree::ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, uint32_t record) {
  {
    TPinnedPath path(*this);
    descendToDelete(oldKey, path);
    TPage& leaf = path[depth_ - 1];
    const int s = GetPathSlot();
    // Strictly between the neighbours of the old key in its leaf, the new key takes the old
    // one's slot: the path, the counts and the first keys above stay as they are.
    if (s > 1 && s < leaf.GetKeyCount() &&
        keys_.CompareKeys(leaf.SlotKey(s - 1), newKey, keySize()) < 0 &&
        keys_.CompareKeys(newKey, leaf.SlotKey(s + 1), keySize()) < 0) {
      path.releaseFront(depth_ - 1);
      if (!IsCompressedLeaf(leaf.Layout(), leaf.GetPageType())) {
        leaf.SetSlotKey(s, newKey);
        leaf.SetPointer(s, record);
        return;
      }
      // A packed leaf: the new key may pack to more bytes, and the insertion splits if need be.
      int at = s;
      leaf.UpdateCompression(at, false, false);
      leaf.DeleteSlot(at);
      SetPathSlot(s - 1);
      InsertIntoPage(leaf, newKey, 0, record);
      return;
    }
    deleteAlongPath(path);
  }
  InsertKey(newKey, record);
}

void TBTree::DeleteFromPage(TPage& page) {
  int s = GetPathSlot();
  page.UpdateCompression(s, false, false);
  page.DeleteSlot(s);
  SetPathSlot(s);
  if (page.GetKeyCount() > 0) UpdateParentKey(page.SlotKey(s));

  if (IsLeafPageType(page.GetPageType())) {
    if (page.GetKeyCount() == 0) removeEmptyPage(page);
    return;
  }
  if (GetPathParent() == 0) {
    // A root left with one entry hands over to its child, whatever the page capacity: a root of
    // one entry could otherwise lose that entry too and stand empty.
    if (page.GetKeyCount() == 1) collapseRoot(page);
    return;
  }
  if (page.GetKeyCount() < page.Capacity() / 2) rebalanceInterior(page);
}

void TBTree::collapseRoot(TPage& root) {
  TPinned child(*this);
  readPageOf(root.GetPointer(1), child.ref());
  child->SetPageType(IsLeafPageType(child->GetPageType()) ? kRootLeafPage : kRootPage);
  child->SetPrevPage(0);
  child->SetNextPage(0);
  SetRootPage(child->UnitNumber());
  root.SetPrevPage(0);
  root.SetNextPage(0);
  FreePage(&root);
}

void TBTree::rebalanceInterior(TPage& page) {
  const int saved = depth_;
  const uint32_t parentNumber = GetPathParent();
  PopPath();
  TPinned parent(*this);
  readPageOf(parentNumber, parent.ref());
  const int s = GetPathSlot();
  const int count = parent->GetKeyCount();
  if (s < 1 || s > count || parent->GetPointer(s) != page.UnitNumber()) raiseCorrupt();
  if (count == 1) {
    // No sibling under the same parent (possible only with pages of two or three entries): an
    // empty page goes, a page with entries stays as it is.
    depth_ = saved;
    if (page.GetKeyCount() == 0) removeEmptyPage(page);
    return;
  }
  const bool usePrior = s == count || s != 1;
  const uint32_t siblingNumber = usePrior ? page.GetPrevPage() : page.GetNextPage();
  if (siblingNumber == 0 || parent->GetPointer(usePrior ? s - 1 : s + 1) != siblingNumber) {
    raiseCorrupt();
  }
  TPinned sibling(*this);
  readPageOf(siblingNumber, sibling.ref());
  const bool merge =
      sibling->GetKeyCount() + page.GetKeyCount() < static_cast<int>(page.Capacity());
  if (usePrior) {
    if (merge) {
      MergeIntoPrior(page, *sibling);
      parent->SetChildCount(s - 1, totalOf(*sibling));
      FreePage(&page);
      DeleteFromPage(*parent);
    } else {
      BorrowFromPrior(page, *sibling);
      parent->SetSlotKey(s, page.SlotKey(1));
      parent->SetChildCount(s, totalOf(page));
      parent->SetChildCount(s - 1, totalOf(*sibling));
    }
  } else {
    if (merge) {
      MergeIntoNext(page, *sibling);
      parent->SetSlotKey(s + 1, sibling->SlotKey(1));
      parent->SetChildCount(s + 1, totalOf(*sibling));
      FreePage(&page);
      DeleteFromPage(*parent);
    } else {
      BorrowFromNext(page, *sibling);
      parent->SetChildCount(s, totalOf(page));
      parent->SetSlotKey(s + 1, sibling->SlotKey(1));
      parent->SetChildCount(s + 1, totalOf(*sibling));
    }
  }
  depth_ = saved;
}

void TBTree::MergeIntoPrior(TPage& page, TPage& prior) {
  for (int i = 1; i <= page.GetKeyCount(); ++i) {
    int end = prior.GetKeyCount();
    copyEntry(page, i, prior, end);
  }
  const uint32_t next = page.GetNextPage();
  prior.SetNextPage(next);
  if (next != 0) {
    TPinned following(*this);
    readPageOf(next, following.ref());
    following->SetPrevPage(prior.UnitNumber());
  }
}

void TBTree::MergeIntoNext(TPage& page, TPage& next) {
  int at = 0;
  for (int i = 1; i <= page.GetKeyCount(); ++i) copyEntry(page, i, next, at);
  const uint32_t prev = page.GetPrevPage();
  next.SetPrevPage(prev);
  if (prev != 0) {
    TPinned preceding(*this);
    readPageOf(prev, preceding.ref());
    preceding->SetNextPage(next.UnitNumber());
  }
}

void TBTree::BorrowFromPrior(TPage& page, TPage& prior) {
  const int total = prior.GetKeyCount() + page.GetKeyCount();
  const int keep = total - total / 2;
  int at = 0;
  for (int i = keep + 1; i <= prior.GetKeyCount(); ++i) copyEntry(prior, i, page, at);
  prior.SetKeyCount(static_cast<uint16_t>(keep));
}

void TBTree::BorrowFromNext(TPage& page, TPage& next) {
  const int total = next.GetKeyCount() + page.GetKeyCount();
  const int moving = total / 2 - page.GetKeyCount();
  for (int i = 1; i <= moving; ++i) {
    int end = page.GetKeyCount();
    copyEntry(next, i, page, end);
  }
  for (int i = 0; i < moving; ++i) {
    int first = 1;
    next.DeleteSlot(first);
  }
}

void TBTree::removeEmptyPage(TPage& page) {
  if (GetPathParent() == 0) {
    page.SetPrevPage(0);
    page.SetNextPage(0);
    FreePage(&page);
    SetRootPage(0);
    return;
  }
  const uint32_t prev = page.GetPrevPage();
  const uint32_t next = page.GetNextPage();
  if (next != 0) {
    TPinned following(*this);
    readPageOf(next, following.ref());
    following->SetPrevPage(prev);
  }
  if (prev != 0) {
    TPinned preceding(*this);
    readPageOf(prev, preceding.ref());
    preceding->SetNextPage(next);
  }
  page.SetPrevPage(0);
  page.SetNextPage(0);
  FreePage(&page);
  const int saved = depth_;
  const uint32_t parentNumber = GetPathParent();
  PopPath();
  {
    TPinned parent(*this);
    readPageOf(parentNumber, parent.ref());
    if (GetPathSlot() < 1 || GetPathSlot() > parent->GetKeyCount() ||
        parent->GetPointer(GetPathSlot()) != page.UnitNumber()) {
      raiseCorrupt();
    }
    DeleteFromPage(*parent);
  }
  depth_ = saved;
}

void TBTree::RaiseKeyViolation() const {
  TErrorContext context;
  context.errorCode = KURA_KEYVIOL;
  context.indexName = keys_.Layout().indexName.empty() ? "Primary" : keys_.Layout().indexName;
  context.tableName = file_.GetTableName();
  context.databaseName = file_.GetDatabaseName();
  EngineRaiseError(context);
}

}  // namespace kura
