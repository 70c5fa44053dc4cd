// The B-tree of an index: page splits, deletions with merges and free-page reuse, checked by a
// walker that verifies every page, link and count against a std::set of the same keys.
#include "engine/storage/btree/btree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/md5.h"
#include "tests/engine/storage/support/index_table_fixture.h"

namespace kura::test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kRecords = 1000000;  // record numbers the verifier accepts

class BTreeTest : public IndexTableTest {
 protected:
  void makeTree() { tree_ = std::make_unique<TBTree>(*index_, *keys_); }
  // Closes the table and its tree and deletes its files, for a table made anew.
  void dropTable() {
    tree_.reset();
    keys_.reset();
    index_.reset();
    data_.reset();
    std::filesystem::remove(temp_.DriveC() / "t.idx");
    std::filesystem::remove(temp_.DriveC() / "t.dat");
  }
  // A table of one Integer field with a unique index on it, and its tree.
  void makeIntegerTree() {
    CreateTable({{edtInteger, 0}});
    AddIndex({{1}, true});
    makeTree();
  }
  Bytes integerKey(int32_t value) {
    Bytes r = Record(1);
    SetInteger(r, 1, value);
    return KeyOf(r);
  }

  // Walks the whole tree level by level and checks it against expected, the keys counted in
  // front of every slot included.
  void verifyTree(const std::set<Bytes>& expected) {
    SCOPED_TRACE("verifyTree");
    const uint32_t root = tree_->GetRootPage();
    std::vector<uint32_t> reached;
    if (expected.empty()) {
      ASSERT_EQ(root, 0u);
    } else {
      const uint64_t count = expected.size();
      ASSERT_TRUE(tree_->VerifySubtree(root, nullptr, &count, kRecords));
      std::vector<uint32_t> level = {root};
      std::vector<Bytes> leafKeys;
      for (int depth = 1; !level.empty(); ++depth) {
        ASSERT_LE(depth, kMaxTreeDepth);
        maxDepth_ = std::max(maxDepth_, depth);
        std::vector<uint32_t> below;
        for (size_t i = 0; i < level.size(); ++i) {
          TPage* page = nullptr;
          ASSERT_TRUE(tree_->ReadPage(level[i], page));
          reached.push_back(level[i]);
          const uint8_t type = page->GetPageType();
          const bool leaf = IsLeafPageType(type);
          if (depth == 1) {
            EXPECT_TRUE(type == kRootPage || type == kRootLeafPage) << int(type);
          } else {
            EXPECT_TRUE(type == kInteriorPage || type == kLeafPage) << int(type);
            if (!leaf) {
              EXPECT_GE(page->GetKeyCount(), page->Capacity() / 2);
            }
          }
          EXPECT_EQ(page->GetPrevPage(), i == 0 ? 0 : level[i - 1]);
          EXPECT_EQ(page->GetNextPage(), i + 1 == level.size() ? 0 : level[i + 1]);
          EXPECT_FALSE(page->IsOverFull());
          if (IsCompressedLeaf(page->Layout(), type)) {
            // Each entry's counts against the entry before it, and the packed size they add up
            // to: a stale count would pack the wrong bytes.
            int used = 0;
            for (int s = 1; s <= page->GetKeyCount(); ++s) {
              const int d = s > 1 ? page->CommonPrefix(s - 1, s) : 0;
              const int t = page->TrailingZeros(s, d);
              EXPECT_EQ(page->GetDupCount(s), d) << "page " << level[i] << " slot " << s;
              EXPECT_EQ(page->GetTrailCount(s), t) << "page " << level[i] << " slot " << s;
              used += static_cast<int>(PackedLeafEntrySize(page->Layout(), d, t));
            }
            EXPECT_EQ(page->GetUsedBytes(), used) << "page " << level[i];
          }
          // The keys in front of each slot, asked first from the middle (the page keeps the
          // sums between verifications, and every edit in between must have dropped them).
          const int count = page->GetKeyCount();
          const uint64_t middle = page->KeysBefore(count / 2 + 1);
          uint64_t before = 0;
          for (int s = 1; s <= count + 1; ++s) {
            if (s == count / 2 + 1) {
              EXPECT_EQ(middle, before);
            }
            ASSERT_EQ(page->KeysBefore(s), before) << "page " << level[i] << " slot " << s;
            if (s <= count) before += page->GetChildCount(s);
          }
          EXPECT_EQ(page->TotalKeys(), before);
          for (int s = 1; s <= count; ++s) {
            if (leaf) {
              leafKeys.emplace_back(page->SlotKey(s), page->SlotKey(s) + keys_->KeySize());
            } else {
              below.push_back(page->GetPointer(s));
            }
          }
          if (!below.empty() && leaf) ADD_FAILURE() << "leaves and interior pages on one level";
          tree_->ReleasePage(page);
        }
        if (below.empty()) {
          EXPECT_TRUE(
              std::equal(leafKeys.begin(), leafKeys.end(), expected.begin(), expected.end()));
        }
        level = std::move(below);
      }
    }
    // Every page is in the tree or on the free chain, once.
    for (uint32_t free = index_->Header().freePageHead; free != 0;) {
      reached.push_back(free);
      TPage* page = nullptr;
      ASSERT_TRUE(tree_->ReadPage(free, page));
      EXPECT_EQ(page->GetKeyCount(), 0);
      free = page->GetNextPage();
      tree_->ReleasePage(page);
      ASSERT_LE(reached.size(), index_->Header().nextPageNumber);
    }
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(std::adjacent_find(reached.begin(), reached.end()), reached.end());
    EXPECT_EQ(reached.size(), index_->Header().nextPageNumber - 1u);
  }

  std::unique_ptr<TBTree> tree_;
  int maxDepth_ = 0;  // the deepest tree verifyTree has seen
};

// A unique Integer index: key size 5, at P = 1024 a leaf holds (1024 - 13) / 9 = 112 keys.
TEST_F(BTreeTest, FirstSplitOfTheRootLeaf) {
  CreateTable({{edtInteger, 0}});
  AddIndex({{1}, true});
  makeTree();
  std::set<Bytes> keys;
  auto insert = [&](int32_t value) {
    Bytes r = Record(static_cast<uint32_t>(value));
    SetInteger(r, 1, value);
    keys.insert(KeyOf(r));
    tree_->InsertKey(KeyOf(r).data(), static_cast<uint32_t>(value));
  };
  for (int32_t v = 1; v <= 112; ++v) insert(v * 10);
  TPage* page = nullptr;
  ASSERT_TRUE(tree_->ReadPage(tree_->GetRootPage(), page));
  EXPECT_EQ(page->GetPageType(), kRootLeafPage);
  EXPECT_EQ(page->Capacity(), 112u);
  tree_->ReleasePage(page);
  verifyTree(keys);

  insert(5);  // smaller than every key: the first keys above must follow
  bool restart = false;
  ASSERT_TRUE(tree_->ReadRootPage(page, restart));
  ASSERT_EQ(page->GetPageType(), kRootPage);
  ASSERT_EQ(page->GetKeyCount(), 2);
  EXPECT_EQ(page->GetChildCount(1), 57u);
  EXPECT_EQ(page->GetChildCount(2), 56u);
  EXPECT_EQ(Bytes(page->SlotKey(1), page->SlotKey(1) + 5), *keys.begin());
  tree_->ReleasePage(page);
  verifyTree(keys);
  Bytes r = Record(1);
  SetInteger(r, 1, 1120);
  EXPECT_TRUE(tree_->FindKeyOfRecord(KeyOf(r).data(), 1120));
  EXPECT_FALSE(tree_->FindKeyOfRecord(KeyOf(r).data(), 1119));

  try {
    tree_->RaiseKeyViolation();
  } catch (const EKuraEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KURA_KEYVIOL);
    EXPECT_EQ(e.Context().indexName, "ByFields");
  }
  keys_->SetKeyLayout(0);
  EXPECT_EQ(RaisedCode([&] { tree_->RaiseKeyViolation(); }), KURA_KEYVIOL);
}

TEST_F(BTreeTest, VerificationFindsEveryLevelLinkOutOfKeyOrder) {
  makeIntegerTree();
  std::set<Bytes> keys;
  for (int32_t v = 1; v <= 20000; ++v) {
    keys.insert(integerKey(v));
    tree_->InsertKey(integerKey(v).data(), static_cast<uint32_t>(v));
  }
  const uint64_t count = keys.size();
  // The pages of every level in key order: the first one down the first children, then along
  // the next links of the sound tree.
  std::vector<std::vector<uint32_t>> levels;
  for (uint32_t first = tree_->GetRootPage(); first != 0;) {
    std::vector<uint32_t> level;
    uint32_t below = 0;
    for (uint32_t n = first; n != 0;) {
      level.push_back(n);
      TPage* page = nullptr;
      ASSERT_TRUE(tree_->ReadPage(n, page));
      if (n == first && !IsLeafPageType(page->GetPageType())) below = page->GetPointer(1);
      n = page->GetNextPage();
      tree_->ReleasePage(page);
    }
    levels.push_back(level);
    first = below;
  }
  ASSERT_GE(levels.size(), 3u);
  ASSERT_GE(levels[1].size(), 3u);
  struct Case {
    const char* what;
    size_t level, at;
    bool next;  // the next link, else the previous one
    size_t to;  // the page of the level the link leads to; none: no page
  };
  constexpr size_t none = SIZE_MAX;  // as at: the last page of the level
  const Case cases[] = {
      {"root with a next page", 0, 0, true, 1},
      {"interior next link ends the level early", 1, 0, true, none},
      {"interior next link passes over a page", 1, 0, true, 2},
      {"interior previous link of the second page missing", 1, 1, false, none},
      {"last interior page links back to the first", 1, none, true, 0},
      {"leaf next link ends the level early", 2, 3, true, none},
      {"leaf next link passes over a leaf", 2, 3, true, 5},
      {"leaf previous link passes over a leaf", 2, 5, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint32_t>& level = levels[c.level];
    // The root level has one page: a link out of it leads to the first page below.
    const uint32_t target = c.to == none ? 0 : (c.level == 0 ? levels[1][0] : level[c.to]);
    const uint32_t page = c.at == none ? level.back() : level[c.at];
    TPage* p = nullptr;
    ASSERT_TRUE(tree_->ReadPage(page, p));
    const uint32_t kept = c.next ? p->GetNextPage() : p->GetPrevPage();
    c.next ? p->SetNextPage(target) : p->SetPrevPage(target);
    EXPECT_FALSE(tree_->VerifySubtree(tree_->GetRootPage(), nullptr, &count, kRecords));
    c.next ? p->SetNextPage(kept) : p->SetPrevPage(kept);
    tree_->ReleasePage(p);
    EXPECT_TRUE(tree_->VerifySubtree(tree_->GetRootPage(), nullptr, &count, kRecords));
  }
}

TEST_F(BTreeTest, DeletionsFreePagesAndCollapseTheRoot) {
  makeIntegerTree();
  auto key = [&](int32_t value) { return integerKey(value); };
  EXPECT_EQ(RaisedCode([&] { tree_->DeleteKey(key(1).data()); }), KURA_INDEXCORRUPT);

  tree_->InsertKey(key(1).data(), 1);
  const uint32_t first = tree_->GetRootPage();
  tree_->DeleteKey(key(1).data());
  EXPECT_EQ(tree_->GetRootPage(), 0u);
  EXPECT_EQ(index_->Header().freePageHead, first);
  tree_->InsertKey(key(2).data(), 2);  // the freed page comes back
  EXPECT_EQ(tree_->GetRootPage(), first);
  EXPECT_EQ(index_->Header().freePageHead, 0u);

  std::set<Bytes> keys = {key(2)};
  for (int32_t v = 3; v <= 114; ++v) {
    tree_->InsertKey(key(v).data(), static_cast<uint32_t>(v));
    keys.insert(key(v));
  }
  verifyTree(keys);  // root over two leaves
  const uint32_t pagesBefore = index_->Header().nextPageNumber;
  EXPECT_EQ(RaisedCode([&] { tree_->DeleteKey(key(500).data()); }), KURA_INDEXCORRUPT);
  EXPECT_EQ(index_->Header().nextPageNumber, pagesBefore);
  verifyTree(keys);  // nothing changed, counts included

  // Emptying the right leaf unlinks it; the root left with one entry hands over to the left leaf.
  for (int32_t v = 114; v >= 59; --v) {
    tree_->DeleteKey(key(v).data());
    keys.erase(key(v));
  }
  verifyTree(keys);
  TPage* page = nullptr;
  bool restart = false;
  ASSERT_TRUE(tree_->ReadRootPage(page, restart));
  EXPECT_EQ(page->GetPageType(), kRootLeafPage);
  EXPECT_EQ(page->GetKeyCount(), 57);
  tree_->ReleasePage(page);
  // Last freed, first reused: the old root went last.
  const uint32_t head = index_->Header().freePageHead;
  TPage* reused = nullptr;
  tree_->AllocatePage(reused);
  EXPECT_EQ(reused->UnitNumber(), head);
  EXPECT_EQ(reused->GetKeyCount(), 0);
  tree_->FreePage(reused);
  tree_->ReleasePage(reused);
  EXPECT_EQ(index_->Header().freePageHead, head);
}

// Ascending keys go along the right edge without a search, and a full last leaf hands only the
// new key to its new neighbour: the leaves fill up. Another tree object's changes in between
// (another cursor) must make the noted edge count for nothing.
TEST_F(BTreeTest, AscendingKeysFillTheirLeaves) {
  makeIntegerTree();
  auto key = [&](int32_t value) { return integerKey(value); };
  std::set<Bytes> keys;
  for (int32_t v = 1; v <= 1000; ++v) {
    ASSERT_FALSE(tree_->KeyExists(key(v).data())) << v;  // the unique check before the insert
    tree_->InsertKey(key(v).data(), static_cast<uint32_t>(v));
    ASSERT_TRUE(tree_->KeyExists(key(v).data())) << v;
    keys.insert(key(v));
  }
  verifyTree(keys);
  // 1000 keys at 112 a leaf: 8 full leaves, one of 104, and the root.
  EXPECT_EQ(index_->Header().nextPageNumber - 1u, 10u);

  TBTree other(*index_, *keys_);
  for (int32_t v = 1001; v <= 1300; ++v) {
    other.InsertKey(key(v).data(), static_cast<uint32_t>(v));
    keys.insert(key(v));
  }
  other.DeleteKey(key(1300).data());
  keys.erase(key(1300));
  EXPECT_TRUE(tree_->KeyExists(key(1299).data()));  // the edge tree_ noted is long gone
  EXPECT_FALSE(tree_->KeyExists(key(1300).data()));
  for (int32_t v : {1300, 1301, 0, 1302, 555555}) {
    if (v == 0) other.InsertKey(key(v).data(), 7);  // and once more behind tree_'s back
    if (v != 0) tree_->InsertKey(key(v).data(), static_cast<uint32_t>(v));
    keys.insert(key(v));
    verifyTree(keys);
  }
  for (const Bytes& k : keys) ASSERT_TRUE(tree_->SearchKey(k.data()));
}

// Keys in ascending or descending order, with and without key compression: the leaves between
// the first and the last one come out full (a half split would leave every one of them half
// full), and the compression counts stay right across the splits.
TEST_F(BTreeTest, OrderedKeysFillTheirLeaves) {
  struct Case {
    const char* name;
    TEngineDataType type;
    uint8_t compression;
    bool descending;
  };
  for (const Case& c : {Case{"integer ascending", edtInteger, icNone, false},
                        Case{"integer descending", edtInteger, icNone, true},
                        Case{"compressed ascending", edtString, icFull, false},
                        Case{"compressed descending", edtString, icFull, true}}) {
    SCOPED_TRACE(c.name);
    tree_.reset();
    CreateTable({{c.type, 24}});
    TIndexSpec spec{{1}, true};
    spec.compression = c.compression;
    AddIndex(spec);
    makeTree();
    std::set<Bytes> keys;
    for (int32_t i = 1; i <= 1000; ++i) {
      const int32_t v = c.descending ? 1001 - i : i;
      Bytes r = Record(static_cast<uint32_t>(i));
      if (c.type == edtString) {
        SetString(r, 1, "customer-" + std::to_string(100000 + v));
      } else {
        SetInteger(r, 1, v);
      }
      tree_->InsertKey(KeyOf(r).data(), static_cast<uint32_t>(i));
      keys.insert(KeyOf(r));
    }
    verifyTree(keys);
    std::vector<int> leaves;
    uint32_t number = tree_->GetRootPage();
    for (;;) {  // down the first entries, then along the leaf level
      TPage* page = nullptr;
      ASSERT_TRUE(tree_->ReadPage(number, page));
      const bool leaf = IsLeafPageType(page->GetPageType());
      if (leaf) leaves.push_back(page->GetKeyCount());
      number = leaf ? page->GetNextPage() : page->GetPointer(1);
      tree_->ReleasePage(page);
      if (number == 0) break;
    }
    ASSERT_GE(leaves.size(), 4u);
    const int most = *std::max_element(leaves.begin(), leaves.end());
    if (c.type == edtInteger) {
      EXPECT_EQ(most, 112);
    }
    for (size_t i = 1; i + 1 < leaves.size(); ++i) EXPECT_GE(leaves[i] * 4, most * 3) << i;
  }
}

// Every page of the tree, level by level: number, type, links and each entry's key, pointer
// and child count.
std::vector<std::string> treePages(TBTree& tree, uint16_t keySize) {
  std::vector<std::string> pages;
  std::vector<uint32_t> level = {tree.GetRootPage()};
  while (!level.empty() && level.front() != 0) {
    std::vector<uint32_t> below;
    for (uint32_t number : level) {
      TPage* page = nullptr;
      if (!tree.ReadPage(number, page)) return {"unreadable"};
      std::string text = std::to_string(number) + " " + std::to_string(page->GetPageType()) + " " +
                         std::to_string(page->GetPrevPage()) + " " +
                         std::to_string(page->GetNextPage()) + ":";
      for (int s = 1; s <= page->GetKeyCount(); ++s) {
        text += " " + std::string(page->SlotKey(s), page->SlotKey(s) + keySize) + "/" +
                std::to_string(page->GetPointer(s)) + "/" + std::to_string(page->GetChildCount(s));
        if (!IsLeafPageType(page->GetPageType())) below.push_back(page->GetPointer(s));
      }
      pages.push_back(text);
      tree.ReleasePage(page);
    }
    level = std::move(below);
  }
  return pages;
}

// Descending keys go along the left edge without a search, into the very pages and slots a
// search from the root finds (the same tree as one built by a new tree object for every key);
// another tree object's changes in between make the noted edge count for nothing.
TEST_F(BTreeTest, DescendingKeysBuildTheTreeAFullDescentBuilds) {
  auto build = [&](bool fresh) {
    tree_.reset();
    makeIntegerTree();
    for (int32_t v = 1000; v >= 1; --v) {
      const Bytes key = integerKey(v);
      std::unique_ptr<TBTree> own = fresh ? std::make_unique<TBTree>(*index_, *keys_) : nullptr;
      TBTree& tree = fresh ? *own : *tree_;
      EXPECT_FALSE(tree.KeyExists(key.data())) << v;  // the unique check before the insert
      tree.InsertKey(key.data(), static_cast<uint32_t>(v));
    }
    return treePages(*tree_, keys_->KeySize());
  };
  const std::vector<std::string> searched = build(true);
  const std::vector<std::string> alongTheEdge = build(false);
  EXPECT_EQ(alongTheEdge, searched);
  std::set<Bytes> keys;
  for (int32_t v = 1; v <= 1000; ++v) keys.insert(integerKey(v));
  verifyTree(keys);

  TBTree other(*index_, *keys_);
  for (int32_t v = 0; v >= -300; --v) {
    other.InsertKey(integerKey(v).data(), static_cast<uint32_t>(2000 - v));
    keys.insert(integerKey(v));
  }
  other.DeleteKey(integerKey(-300).data());
  keys.erase(integerKey(-300));
  EXPECT_FALSE(tree_->KeyExists(integerKey(-300).data()));  // the edge tree_ noted is long gone
  EXPECT_TRUE(tree_->KeyExists(integerKey(-299).data()));
  for (int32_t v : {-300, -301, 5000, -302, -555555}) {
    if (v == 5000) other.InsertKey(integerKey(-1000).data(), 7);  // behind tree_'s back
    if (v == 5000) keys.insert(integerKey(-1000));
    if (v != 5000) tree_->InsertKey(integerKey(v).data(), static_cast<uint32_t>(3000 - v));
    if (v != 5000) keys.insert(integerKey(v));
    verifyTree(keys);
  }
  for (const Bytes& k : keys) ASSERT_TRUE(tree_->SearchKey(k.data()));
}

// Keys that switch between the two ends of the tree (a run below the first key, then one above the
// last, or one key at each end in turn) go along whichever edge they belong to, whichever edge took
// the key before: the same tree as one built by full descents.
TEST_F(BTreeTest, KeysAtBothEndsBuildTheTreeAFullDescentBuilds) {
  const std::vector<std::pair<const char*, std::vector<int32_t>>> orders = [] {
    std::vector<int32_t> runs, alternating;
    for (int32_t run = 0; run < 6; ++run) {
      for (int32_t k = 1; k <= 150; ++k)
        runs.push_back(run % 2 == 0 ? -(run * 150 + k) : run * 150 + k);
    }
    for (int32_t k = 0; k < 600; ++k) alternating.push_back(k % 2 == 0 ? -k : k);
    return std::vector<std::pair<const char*, std::vector<int32_t>>>{{"runs", runs},
                                                                     {"alternating", alternating}};
  }();
  for (const auto& [name, values] : orders) {
    SCOPED_TRACE(name);
    auto build = [&](bool fresh) {
      tree_.reset();
      makeIntegerTree();
      for (size_t i = 0; i < values.size(); ++i) {
        std::unique_ptr<TBTree> own = fresh ? std::make_unique<TBTree>(*index_, *keys_) : nullptr;
        (fresh ? *own : *tree_)
            .InsertKey(integerKey(values[i]).data(), static_cast<uint32_t>(i + 1));
      }
      return treePages(*tree_, keys_->KeySize());
    };
    const std::vector<std::string> searched = build(true);
    EXPECT_EQ(build(false), searched);
    std::set<Bytes> keys;
    for (int32_t v : values) keys.insert(integerKey(v));
    verifyTree(keys);
  }
}

// Keys handed over in batches (runs along either edge, across leaf splits, broken by a key that
// goes in between or repeats the key before it) build the very pages that InsertKey builds one
// key at a time, and the last insertion noted is the same key in the same place: a position
// carried over it lands where it would have.
TEST_F(BTreeTest, KeysInsertedInBatchesBuildTheTreeSingleInsertionsBuild) {
  const std::vector<std::pair<const char*, std::vector<int32_t>>> orders = [] {
    std::vector<int32_t> ascending, descending, mixed;
    for (int32_t k = 1; k <= 700; ++k) ascending.push_back(k);
    for (int32_t k = 700; k >= 1; --k) descending.push_back(k);
    // Runs down and up from the ends, every few keys one in the middle or a repeat.
    for (int32_t k = 1; k <= 700; ++k) {
      mixed.push_back((k / 90) % 2 == 0 ? -k : 1000 + k);
      if (k % 13 == 0) mixed.push_back(500 + k % 7);
      if (k % 29 == 0) mixed.push_back(mixed[mixed.size() - 2]);
    }
    return std::vector<std::pair<const char*, std::vector<int32_t>>>{
        {"ascending", ascending}, {"descending", descending}, {"mixed", mixed}};
  }();
  // Non-unique indexes (equal values told apart by their RecordIDs): a plain one, and one of
  // texts whose leaves pack their entries.
  for (const bool text : {false, true}) {
    for (const auto& [name, values] : orders) {
      for (const size_t batch : {size_t{16}, size_t{5}}) {
        SCOPED_TRACE(std::string(text ? "text, " : "integer, ") + name + ", batches of " +
                     std::to_string(batch));
        auto rowOf = [&](size_t i) {
          Bytes r = Record(static_cast<uint32_t>(i + 1));
          if (text) {
            SetString(r, 1, "item " + std::to_string(100000 + values[i]));
          } else {
            SetInteger(r, 1, values[i]);
          }
          return r;
        };
        auto build = [&](bool batched) {
          dropTable();
          CreateTable({{text ? edtString : edtInteger, text ? 24 : 0}});
          TIndexSpec spec{{1}, false};
          if (text) spec.compression = icFull;
          AddIndex(spec);
          makeTree();
          std::vector<uint8_t> keys;
          std::vector<uint32_t> records;
          for (size_t i = 0; i < values.size(); ++i) {
            const Bytes key = KeyOf(rowOf(i));
            if (!batched) {
              tree_->InsertKey(key.data(), static_cast<uint32_t>(i + 1));
              continue;
            }
            keys.insert(keys.end(), key.begin(), key.end());
            records.push_back(static_cast<uint32_t>(i + 1));
            if (records.size() == batch || i + 1 == values.size()) {
              // Ascending keys also with the caller's word that they are.
              tree_->InsertKeys(keys.data(), records.data(), records.size(),
                                std::string(name) == "ascending");
              keys.clear();
              records.clear();
            }
          }
          // The edit counts around the last insertion may differ (a batch brings the pages above
          // a leaf up to date once), but the count after it is the tree's count now.
          const TBTree::TInsertion& last = tree_->LastInsertion();
          EXPECT_EQ(last.editsAfter, index_->TreeEditCount(keys_->CurrentSlot()));
          EXPECT_LT(last.editsBefore, last.editsAfter);
          std::vector<std::string> pages = treePages(*tree_, keys_->KeySize());
          pages.push_back("last " + std::to_string(last.leaf) + " " + std::to_string(last.slot) +
                          " " + std::to_string(last.record) + " " + std::to_string(last.splitTo) +
                          " " + std::to_string(last.kept) + " " +
                          std::string(last.key.begin(), last.key.end()));
          return pages;
        };
        const std::vector<std::string> single = build(false);
        EXPECT_EQ(build(true), single);
        std::set<Bytes> keys;
        for (size_t i = 0; i < values.size(); ++i) keys.insert(KeyOf(rowOf(i)));
        verifyTree(keys);
      }
    }
  }
}

// Keys appended at either edge, each after the unique check, while the index cache gives its
// buffers up between them: written back and trimmed to a few buffers, dropped altogether, or
// reused for other pages as the tree grows in a cache of three. The edge's pages then come from
// the cache anew, and the tree is the one full descents build.
TEST_F(BTreeTest, EdgeAppendsWhileTheCacheDropsItsBuffersBuildTheTreeAFullDescentBuilds) {
  struct Case {
    const char* name;
    bool descending;
    int every;  // keys between two drops
    bool dropAll;
  };
  for (const Case& c :
       {Case{"ascending, trimmed", false, 5, false}, Case{"descending, trimmed", true, 3, false},
        Case{"ascending, dropped", false, 7, true}, Case{"descending, dropped", true, 11, true},
        Case{"descending, evicted only", true, 0, false}}) {
    SCOPED_TRACE(c.name);
    auto build = [&](bool fresh) {
      tree_.reset();
      settings_.engine.MaxTableIndexBufferCount = 3;
      makeIntegerTree();
      for (int32_t i = 1; i <= 800; ++i) {
        const int32_t v = c.descending ? -i : i;
        const Bytes key = integerKey(v);
        std::unique_ptr<TBTree> own = fresh ? std::make_unique<TBTree>(*index_, *keys_) : nullptr;
        TBTree& tree = fresh ? *own : *tree_;
        EXPECT_FALSE(tree.KeyExists(key.data())) << v;
        tree.InsertKey(key.data(), static_cast<uint32_t>(i));
        // Clean buffers are what the cache may give up; every few keys all of them are clean.
        if (i % 4 == 0 || (c.every != 0 && i % c.every == 0)) {
          index_->WriteBack();
          EXPECT_EQ(index_->DirtyCount(), 0u);
        }
        if (c.every == 0 || i % c.every != 0) continue;
        if (c.dropAll) {
          index_->FreeAllBuffers();
        } else {
          index_->Trim();
        }
      }
      return treePages(*tree_, keys_->KeySize());
    };
    const std::vector<std::string> searched = build(true);
    EXPECT_EQ(build(false), searched);
    std::set<Bytes> keys;
    for (int32_t i = 1; i <= 800; ++i) keys.insert(integerKey(c.descending ? -i : i));
    verifyTree(keys);
  }
}

// The bytes an index file holds after a fill in descending order (every key goes in front of the
// first one, along the left edge, with splits at the front of the first leaf) and then, for the
// texts, keys put in between those (in the middle of the leaves): the same bytes as ever, for a
// plain index, a compressed unique one and two compressed non-unique ones.
TEST_F(BTreeTest, DescendingFillWritesTheSameFileBytes) {
  struct Case {
    const char* name;
    TEngineDataType type;
    uint8_t compression;
    bool unique;
    const char* digest;
  };
  for (const Case& c :
       {Case{"integer", edtInteger, icNone, true, "40448:a8abe6543909f830800cb636994e0439"},
        Case{"full compression", edtString, icFull, true, "48640:e14e4926170826421fca3e149b60312c"},
        Case{"duplicate bytes, not unique", edtString, icDuplicateByte, false,
             "74240:167c0fd8f675793557db66b6a4c97295"},
        Case{"trailing bytes, not unique", edtString, icTrailingByte, false,
             "82432:bc722bc09400587c82c32c88385799cb"}}) {
    SCOPED_TRACE(c.name);
    dropTable();
    CreateTable({{c.type, 24}});
    TIndexSpec spec{{1}, c.unique};
    spec.compression = c.compression;
    AddIndex(spec);
    makeTree();
    for (int32_t v = 1500; v >= 1; --v) {
      Bytes r = Record(static_cast<uint32_t>(v));
      if (c.type == edtString) {
        // Repeated texts in the non-unique index: equal keys told apart by their RecordIDs.
        SetString(r, 1, "item " + std::to_string(c.unique ? v : v / 3) + "0");
      } else {
        SetInteger(r, 1, v);
      }
      tree_->InsertKey(KeyOf(r).data(), static_cast<uint32_t>(v));
    }
    for (int32_t v = 1; c.type == edtString && v <= 1500; v += 7) {
      Bytes r = Record(static_cast<uint32_t>(2000 + v));
      SetString(r, 1, "item " + std::to_string(v) + "5");
      tree_->InsertKey(KeyOf(r).data(), static_cast<uint32_t>(2000 + v));
    }
    ASSERT_TRUE(index_->WriteBack());
    std::ifstream file(temp_.DriveC() / "t.idx", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    std::string hex;
    for (uint8_t b : DigestBuffer(bytes.data(), bytes.size())) {
      static const char kDigits[] = "0123456789abcdef";
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    EXPECT_EQ(std::to_string(bytes.size()) + ":" + hex, c.digest);
  }
}

// Replacing keys, in place where the new key falls between the old one's neighbours and by
// removal and insertion elsewhere, against a map of the same keys and record numbers.
// The index cache's byte budget counts what a cached page holds: the decoded entries of pages
// filled in random order take less than a page, so more pages fit than a page's bytes each would
// allow, and never more than the budget pays for.
TEST_F(BTreeTest, TheCacheBudgetCountsWhatItsPagesHold) {
  constexpr uint32_t kBudget = 96 * 1024;
  settings_.engine.MaxTableIndexBufferSize = kBudget;
  settings_.engine.MaxTableIndexBufferCount = 100000;
  makeIntegerTree();
  std::vector<int32_t> values(20000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i + 1);
  std::shuffle(values.begin(), values.end(), std::mt19937(11));
  for (size_t i = 0; i < values.size(); ++i) {
    const Bytes key = integerKey(values[i]);
    tree_->InsertKey(key.data(), static_cast<uint32_t>(i + 1));
    if (i % 64 == 63) index_->WriteBack();
  }
  index_->WriteBack();
  index_->Trim();
  // Every page read once more, the leaves last: the cache is at its limit.
  std::set<Bytes> keys;
  for (int32_t v : values) keys.insert(integerKey(v));
  verifyTree(keys);
  // A trim gives back what a descent's pinned pages took beyond the limit; the pages it frees
  // move the average, so the cache ends within a page of its budget.
  index_->Trim();
  const int64_t pageCost = TBufferedFile::BufferCost(sizeof(TPage), index_->GetDataSize(), false);
  EXPECT_GT(index_->BufferCount(), static_cast<size_t>(kBudget / pageCost));
  EXPECT_LE(static_cast<int64_t>(index_->BufferCount()) * index_->GetBufferBytes(),
            int64_t{kBudget} + index_->GetBufferBytes());
}

TEST_F(BTreeTest, ReplacedKeysKeepTheTreeValid) {
  for (const uint8_t compression : {icNone, icFull}) {
    SCOPED_TRACE(static_cast<int>(compression));
    CreateTable({{edtString, 24}});
    TIndexSpec spec{{1}};
    spec.compression = compression;
    AddIndex(spec);
    makeTree();
    std::mt19937 random(7);
    std::map<Bytes, uint32_t> keys;  // key -> record
    std::map<uint32_t, Bytes> byRecord;
    std::map<uint32_t, uint64_t> values;
    auto keyOf = [&](uint32_t id, uint64_t value) {
      values[id] = value;
      Bytes r = Record(id);
      SetString(r, 1, "customer-" + std::to_string(value));
      return KeyOf(r);
    };
    for (uint32_t id = 1; id <= 2000; ++id) {
      Bytes k = keyOf(id, random() % 100000);
      tree_->InsertKey(k.data(), id);
      keys[k] = id;
      byRecord[id] = k;
    }
    for (int step = 1; step <= 3000; ++step) {
      const uint32_t id = 1 + random() % 2000;
      const Bytes old = byRecord[id];
      // Mostly a near value (often between the neighbours), now and then anywhere.
      const uint64_t value = values[id];
      const uint64_t next =
          step % 4 == 0 || value > 1000000000 ? random() % 100000 : value * 10 + random() % 10;
      const Bytes k = keyOf(id, next);
      tree_->ReplaceKey(old.data(), k.data(), id);
      keys.erase(old);
      keys[k] = id;
      byRecord[id] = k;
      if (step % 500 == 0) {
        std::set<Bytes> expected;
        for (const auto& [key, record] : keys) expected.insert(key);
        verifyTree(expected);
        if (HasFailure()) FAIL() << "at step " << step;
      }
    }
    for (const auto& [key, record] : keys) ASSERT_TRUE(tree_->FindKeyOfRecord(key.data(), record));
    tree_.reset();
    keys_.reset();
    index_.reset();
    data_.reset();
  }
}

struct RandomCase {
  const char* name;
  TEngineDataType type;
  uint16_t size;
  uint8_t compression;
  int steps;
  int verifyEvery;
};

class BTreeRandomTest : public BTreeTest, public ::testing::WithParamInterface<RandomCase> {};

// Grows the tree, shrinks it nearly to nothing and mixes both, against a std::set of the same
// keys: ascending fields under locale 0 order as bytes.
TEST_P(BTreeRandomTest, EveryStepKeepsTheTreeValid) {
  const RandomCase& c = GetParam();
  CreateTable({{c.type, c.size}});
  TIndexSpec spec{{1}};
  spec.compression = c.compression;
  AddIndex(spec);
  makeTree();
  std::mt19937 random(20240611);
  auto recordOf = [&](uint32_t id, uint32_t value) {
    Bytes r = Record(id);
    if (value % 97 != 0) {  // now and then a NULL
      if (c.type == edtString) {
        SetString(r, 1, "customer-" + std::to_string(value * 7919 % 100000));
      } else {
        SetInteger(r, 1, static_cast<int32_t>(value) - 1500);
      }
    }
    return r;
  };
  std::set<Bytes> keys;
  Bytes lastDeleted;
  bool sequential = false;  // deleting runs of neighbouring keys empties whole leaves
  uint32_t nextID = 1;
  for (int step = 1; step <= c.steps; ++step) {
    const int phase = step * 5 / c.steps;  // 0-1 grow, 2-3 shrink to nothing, 4 mixed
    const int insertPercent = phase < 2 ? 80 : (phase < 4 ? 10 : 55);
    if (keys.empty() || static_cast<int>(random() % 100) < insertPercent) {
      Bytes k = KeyOf(recordOf(nextID, random() % 3000));
      tree_->InsertKey(k.data(), nextID++);
      ASSERT_TRUE(keys.insert(k).second);
    } else {
      auto it = sequential && !lastDeleted.empty()
                    ? keys.upper_bound(lastDeleted)
                    : keys.lower_bound(KeyOf(recordOf(0, random() % 3000)));
      if (it == keys.end()) it = keys.begin();
      lastDeleted = *it;
      keys.erase(it);
      tree_->DeleteKey(lastDeleted.data());
      if (random() % 20 == 0) sequential = !sequential;
    }
    if (step % c.verifyEvery == 0) {
      verifyTree(keys);
      if (HasFailure()) FAIL() << "at step " << step;
    }
  }
  verifyTree(keys);
  for (const Bytes& k : keys) ASSERT_TRUE(tree_->SearchKey(k.data()));
  if (c.steps >= 20000) {
    EXPECT_GE(maxDepth_, 3);
  }

  // The tree reads back the same from the file.
  index_->WriteBack();
  index_->WriteHeader(true);
  index_->WriteDescriptors(true);
  tree_.reset();
  keys_.reset();
  index_ = std::make_unique<TIndexFile>(services_, "c:\\t.idx", false, nullptr, settings_,
                                        pageSize_, data_.get());
  index_->Open();
  keys_ = std::make_unique<TIndexKeys>(*data_, *index_);
  keys_->SetKeyLayout(1);
  makeTree();
  verifyTree(keys);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BTreeRandomTest,
    ::testing::Values(RandomCase{"IntegerEveryStep", edtInteger, 0, icNone, 1500, 1},
                      RandomCase{"Integer", edtInteger, 0, icNone, 20000, 250},
                      RandomCase{"CompressedString", edtString, 24, icFull, 20000, 250},
                      // Seven entries a page: deep trees, many merges and redistributions.
                      RandomCase{"WideString", edtString, 120, icNone, 4000, 20}),
    [](const ::testing::TestParamInfo<RandomCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kura::test
