// The full-text index on a local and on a remote session (kurasrv): the word keys of slot 31 read
// back from the index file's bytes, keys that follow random record changes, the parameters of a
// table made remotely (read back through REQUEST_TEXTINDEXPARAMS), and TEXTSEARCH / TEXTOCCURS
// in computed fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/library/expression_services.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/text_words.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/index_page_codec.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::GetText;
using kiwa_test::SetText;
using Key = std::vector<uint8_t>;

constexpr int kTitle = 1;  // String(40), in the full-text index
constexpr int kCount = 2;  // Integer, not indexed
constexpr int kNotes = 3;  // memo, in the full-text index
// diskTextKeys finds pages in the file by this size, so every table it reads must be created with
// it.
constexpr uint32_t kPageSize = 1024;

TTableDefinition wordsDefinition(const std::string& name = "words") {
  TTableDefinition d;
  d.tableName = name;
  d.indexPageSize = kPageSize;
  d.fields = {NewFieldDescriptor(kTitle, "Title", edtString, 40),
              NewFieldDescriptor(kCount, "Count", edtInteger),
              NewFieldDescriptor(kNotes, "Notes", edtBlob)};
  // Entry 2 of the vector is Notes, field number 3: the vector counts from 0 and the fields from
  // 1.
  d.fields[2].subType = estMemo;
  d.indexes = {TIndexDescriptor()};
  d.fullTextIndex.fieldNumbers[0] = kTitle;
  d.fullTextIndex.fieldNumbers[1] = kNotes;
  return d;
}

// The key of word in field of the record with recordID, built from the key's layout: flag 1, the
// field number big-endian, the word upper-cased (ASCII, locale 0) and zero-filled to 61 bytes, the
// RecordID big-endian with its sign bit inverted.
Key textKey(int field, const std::string& word, uint32_t recordID) {
  // For field 3, word "memo" and RecordID 1 the key is 01 00 03, then "MEMO" and 57 zero bytes,
  // then 80 00 00 01: 3 + 61 + 4 = 68 bytes.
  Key key(kFullTextKeySize, 0);
  key[0] = 1;
  key[1] = static_cast<uint8_t>(field >> 8);
  key[2] = static_cast<uint8_t>(field);
  // The cut at 61 bytes pays no heed to characters of several bytes, so a caller with such a word
  // passes it already shortened to whole characters.
  for (size_t i = 0; i < word.size() && i < 61; ++i) {
    key[3 + i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(word[i])));
  }
  // Inverting the sign bit makes a byte-by-byte comparison order the ids as signed integers, with
  // negative ones before positive ones.
  const uint32_t id = recordID ^ 0x80000000u;
  for (int i = 0; i < 4; ++i) key[64 + i] = static_cast<uint8_t>(id >> (24 - 8 * i));
  return key;
}

// Keys as "field WORD RecordID" lines, so that a failure shows which keys differ.
std::multiset<std::string> readable(const std::multiset<Key>& keys) {
  // A multiset keeps repeated lines, so a key stored twice shows up as a difference.
  std::multiset<std::string> lines;
  for (const Key& key : keys) {
    std::string word(key.begin() + 3, key.begin() + 64);
    // The word ends at its first zero byte. One that fills all 61 bytes has none and is kept
    // whole.
    word.resize(word.find('\0') == std::string::npos ? word.size() : word.find('\0'));
    const uint32_t id =
        (uint32_t{key[64]} << 24 | uint32_t{key[65]} << 16 | uint32_t{key[66]} << 8 | key[67]) ^
        0x80000000u;
    lines.insert(std::to_string(key[1] << 8 | key[2]) + " " + word + " " + std::to_string(id) +
                 (key[0] == 1 ? "" : " (flag " + std::to_string(key[0]) + ")"));
  }
  return lines;
}

// Every key of slot 31 in the index file at path, read from its bytes (leaves reached from the
// root through the interior pages).
std::multiset<Key> diskTextKeys(const std::string& path) {
  // The file is read past the engine, so keys still held in a cursor's buffers would not be seen.
  // The tests therefore free the cursor they wrote with before they call this.
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  std::multiset<Key> keys;
  // Checked before anything is decoded, because the header and the descriptors are read from fixed
  // places below this offset.
  if (bytes.size() < kIndexPagesOffset) {
    ADD_FAILURE() << "short index file " << path;
    return keys;
  }
  const TIndexHeader header = DecodeIndexHeader(bytes.data());
  const TIndexDescriptor text =
      DecodeIndexDescriptor(bytes.data() + kIndexHeaderSize + kFullTextIndexSlot * 768);
  // Key size, uniqueness, compression and statistics together decide how entries lie in a page, so
  // they are taken from the file's own descriptor and not from the definition.
  const TPageLayout layout{text.keySize, text.unique != 0, text.compression,
                           text.noKeyStatistics != 0};
  EXPECT_EQ(text.keySize, kFullTextKeySize);
  // A stack of pages still to read replaces recursion. The order of visits does not matter,
  // because the multiset sorts the keys.
  std::vector<uint32_t> pending;
  // A root page of 0 stands for an empty tree, and the result is then an empty set without a
  // failure.
  if (header.rootPages[kFullTextIndexSlot] != 0) pending.push_back(header.rootPages[31]);
  while (!pending.empty()) {
    const uint32_t page = pending.back();
    pending.pop_back();
    // Pages count from 1, so page 1 starts right at kIndexPagesOffset. For page 0 the subtraction
    // wraps around, but the test below rejects it before any byte is read.
    const size_t offset = kIndexPagesOffset + size_t{page - 1} * kPageSize;
    if (page == 0 || offset + kPageSize > bytes.size()) {
      ADD_FAILURE() << "page " << page << " outside the file";
      break;
    }
    const TPageHeader pageHeader = DecodePageHeader(bytes.data() + offset);
    std::vector<uint8_t> slots;
    // Unpacking turns the stored entries into slots of equal size, which is what lets entry n be
    // found at n * slotSize below.
    if (!UnpackPageEntries(layout, pageHeader, bytes.data() + offset + kPageHeaderSize,
                           kPageSize - kPageHeaderSize, slots)) {
      ADD_FAILURE() << "page " << page << " does not unpack";
      break;
    }
    const size_t slotSize = SlotSize(layout, pageHeader.pageType);
    for (size_t n = 0; n < pageHeader.keyCount; ++n) {
      const uint8_t* slot = slots.data() + n * slotSize;
      // Keys are collected from leaves alone; an interior entry gives just the page to visit next,
      // as counting its key too would add keys that belong to no record.
      if (IsLeafPageType(pageHeader.pageType)) {
        keys.insert(Key(slot, slot + layout.keySize));
      } else {
        pending.push_back(DecodeFixed32(slot + SlotPointerOffset(layout)));
      }
    }
  }
  return keys;
}

// The list is searched for the upper-cased word, so "The" and "the" are both found as "THE". It
// knows the built-in words only and does not fit a table with stop words of its own.
bool isDefaultStopWord(const std::string& word) {
  std::string upper = word;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::find(kDefaultStopWords.begin(), kDefaultStopWords.end(), upper) !=
         kDefaultStopWords.end();
}

class FullTextTest : public kiwa_test::BothSessionsTest {
 protected:
  // Runs before each test body: the local prober makes the empty "words" table and frees its
  // exclusive cursor, so that the session under test can open the table afterwards.
  FullTextTest() {
    TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    TDataCursor& cursor = local.CreateCursor();
    cursor.SetExclusive(true);
    TTableDefinition definition = wordsDefinition();
    cursor.CreateTable(definition, false);
    local.FreeCursor(&cursor);
  }
  std::string indexPath(const std::string& table = "words") const {
    return (folder_.Path() / "data" / (table + ".idx")).string();
  }
  // A new record: title and notes, each null when given as "-".
  std::vector<uint8_t> newRecord(TDataCursor& cursor, const std::string& title,
                                 const std::string& notes) {
    // A field given as "-" is simply not set and stays as InitRecord left it. When notes are given
    // the memo is left open, and the caller must free it once the record is stored.
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    if (title != "-") SetText(cursor, record, kTitle, title);
    if (notes != "-") writeNotes(cursor, record, notes);
    return record;
  }
  // Opens the memo of record for writing (the handle stays open) and makes text its contents.
  void writeNotes(TDataCursor& cursor, std::vector<uint8_t>& record, const std::string& text) {
    cursor.OpenBlob(kNotes, record.data(), false, false, true, boReadWrite);
    // Cutting the memo to length 0 first keeps the end of a longer earlier text from remaining
    // behind a shorter new one.
    cursor.TruncateBlob(kNotes, record.data(), true, 0);
    cursor.PutBlob(kNotes, record.data(), true, static_cast<uint32_t>(text.size()),
                   reinterpret_cast<const uint8_t*>(text.data()), 0);
  }
  void append(TDataCursor& cursor, const std::string& title, const std::string& notes) {
    std::vector<uint8_t> record = newRecord(cursor, title, notes);
    cursor.AppendRecord(record.data());
    // The memo is freed after the record is stored, as the append still needs the open handle, and
    // only when newRecord opened one.
    if (notes != "-") cursor.FreeBlob(kNotes, record.data());
  }
  // The keys the stored records of the table call for, as the local prober reads them: every
  // distinct non-stop word of Title and Notes under the record's RecordID.
  std::multiset<Key> keysFromRecords() {
    // Works out the expected keys from the stored records without looking at the text index, so it
    // can be compared with what diskTextKeys finds. It splits with the default character sets and
    // so fits "words" but not a table with its own parameters.
    TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    TDataCursor& probe = kiwa_test::OpenBook(local, "words");
    std::multiset<Key> keys;
    std::vector<uint8_t> record(probe.RecordSize(), 0);
    probe.SetToBegin();
    while (probe.GetNextRecord(record.data()) == 0) {
      const uint32_t id = TDataCursor::GetRecordID(record.data());
      auto addWords = [&](int field, const std::string& text) {
        TLocaleStringList words;
        engine_.SplitWords("words", "", false, false, DefaultTextIncludeChars(),
                           DefaultTextSpaceChars(), words, text);
        for (size_t i = 0; i < words.Count(); ++i) {
          if (!isDefaultStopWord(words.Strings(i))) {
            keys.insert(textKey(field, words.Strings(i), id));
          }
        }
      };
      bool isNull = false;
      // Called without a buffer, this asks only whether the field is null. A null title or memo
      // adds no keys.
      probe.GetFieldValue(kTitle, record.data(), isNull, nullptr);
      if (!isNull) addWords(kTitle, GetText(probe, record, kTitle));
      probe.GetFieldValue(kNotes, record.data(), isNull, nullptr);
      if (!isNull) {
        probe.OpenBlob(kNotes, record.data());
        uint32_t size = probe.GetBlobSize(kNotes, record.data());
        // The string gets its full size beforehand, because GetBlob writes straight into its
        // characters.
        std::string text(size, '\0');
        probe.GetBlob(kNotes, record.data(), true, size, reinterpret_cast<uint8_t*>(text.data()),
                      0);
        probe.FreeBlob(kNotes, record.data());
        addWords(kNotes, text);
      }
    }
    // The trees of every index of the table are sound.
    const uint32_t records = probe.Table()->DataFile()->GetUnitCount();
    for (int slot : {kPrimaryIndexSlot, kFullTextIndexSlot}) {
      // Tree() refers to the current index, so the slot has to be chosen before the root page is
      // read. An empty tree has root 0 and nothing to verify.
      probe.SetCurrentIndex(slot);
      const uint32_t root = probe.Tree().GetRootPage();
      if (root != 0) {
        EXPECT_TRUE(probe.Tree().VerifySubtree(root, nullptr, nullptr, records)) << slot;
      }
    }
    local.FreeCursor(&probe);
    return keys;
  }
  // RecordID of every record by title, as the prober reads them.
  std::map<std::string, uint32_t> recordIDs() {
    // Titles serve as names here, so they must differ: of two records with the same title the one
    // read later replaces the other.
    TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    TDataCursor& probe = kiwa_test::OpenBook(local, "words");
    std::map<std::string, uint32_t> ids;
    std::vector<uint8_t> record(probe.RecordSize(), 0);
    probe.SetToBegin();
    while (probe.GetNextRecord(record.data()) == 0) {
      ids[GetText(probe, record, kTitle)] = TDataCursor::GetRecordID(record.data());
    }
    local.FreeCursor(&probe);
    return ids;
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, FullTextTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

// Each case lists exactly the keys its texts must give. RecordIDs are looked up by title after the
// appends, not assumed from their order.
TEST_P(FullTextTest, TextsGiveExactlyTheirWordKeys) {
  std::string e31;
  for (int i = 0; i < 31; ++i) e31 += "é";  // 62 bytes: the key keeps 30 whole characters
  // A cut at 61 bytes would split the thirty-first two-byte letter, so the key holds 60 bytes of
  // text and a zero. The letter stays in lower case because only ASCII is upper-cased.
  std::string e30;
  for (int i = 0; i < 30; ++i) e30 += "é";
  struct TCase {
    std::string title;  // also the record's name in the results ("-": null, named by notes)
    std::string notes;
    std::vector<std::pair<int, std::string>> words;  // field and word of each key
  };
  const std::vector<TCase> cases = {
      {"the cat and the hat", "-", {{kTitle, "CAT"}, {kTitle, "HAT"}}},  // stop words
      {"Red red RED rEd", "-", {{kTitle, "RED"}}},                       // one key per word
      {"MiXeD CaSe", "-", {{kTitle, "MIXED"}, {kTitle, "CASE"}}},
      {"don't-stop", "-", {{kTitle, "DONT"}, {kTitle, "STOP"}}},
      {"long", std::string(70, 'w'), {{kTitle, "LONG"}, {kNotes, std::string(61, 'W')}}},
      {"accent", e31, {{kTitle, "ACCENT"}, {kNotes, e30}}},
      {"nulls", "-", {{kTitle, "NULLS"}}},
      {"memo",
       "Memo words, memo WORDS; of the memo",
       {{kTitle, "MEMO"}, {kNotes, "MEMO"}, {kNotes, "WORDS"}}},
      {"of", "a the", {}},  // only stop words
  };
  {
    // The block ends with the writing cursor freed, before the prober and the raw file read look
    // at the table.
    TDataDirectory& database = open();
    TDataCursor& cursor = kiwa_test::OpenBook(database, "words");
    for (const TCase& c : cases) append(cursor, c.title, c.notes);
    database.FreeCursor(&cursor);
  }
  const std::map<std::string, uint32_t> ids = recordIDs();
  // As a multiset this also fails on surplus copies: "Red red RED rEd" may leave one RED key, not
  // four.
  std::multiset<Key> expected;
  for (const TCase& c : cases) {
    for (const auto& [field, word] : c.words)
      expected.insert(textKey(field, word, ids.at(c.title)));
  }
  EXPECT_EQ(diskTextKeys(indexPath()), expected);  // byte for byte
  // Repeats the comparison in readable form for the failure message. The next check holds
  // keysFromRecords to the same hand-written list, which the random test then relies on.
  EXPECT_EQ(readable(diskTextKeys(indexPath())), readable(expected));
  EXPECT_EQ(readable(keysFromRecords()), readable(expected));
}

TEST_P(FullTextTest, KeysFollowRandomAppendsModifiesAndDeletes) {
  const bool remote = GetParam() == stRemote;
  // Stop words and "apple" in two spellings are included so that texts often hold words that give
  // no key or share one.
  const std::vector<std::string> vocabulary = {
      "apple", "Apple", "pear", "plum",  "the", "and",  "of",   "kiwi", "lime", "fig",
      "grape", "melon", "date", "berry", "nut", "seed", "leaf", "root", "stem", "bark"};
  std::mt19937 random(19);
  // Draws up to most words, repeats allowed, and returns "-" for none, which callers take as a
  // null title or memo.
  auto text = [&](int most) {
    std::string words;
    int count = std::uniform_int_distribution<int>(0, most)(random);
    if (count == 0 && random() % 3 == 0) return std::string("-");
    for (int i = 0; i < count; ++i) {
      if (!words.empty()) words += random() % 2 ? " " : ", ";
      words += vocabulary[random() % vocabulary.size()];
    }
    return words.empty() ? std::string("-") : words;
  };
  TDataDirectory& database = open();
  TDataCursor& cursor = kiwa_test::OpenBook(database, "words");
  // New RecordIDs count down from far above the appended ones: appends continue after the
  // highest RecordID, so counting up would meet them.
  uint32_t nextID = 50000;
  const int operations = 2000;
  for (int i = 0; i < operations; ++i) {
    const uint32_t count = cursor.GetRecordCount();
    // Below 20 records every step appends, so there is something to change. After that one step in
    // four appends, one deletes and two modify, which keeps the number of records from drifting in
    // one direction.
    const int kind = count < 20 ? 0 : static_cast<int>(random() % 4);
    if (kind == 0) {
      append(cursor, text(4), text(6));
      continue;
    }
    // Record numbers count from 1: the remainder runs from 0 to count - 1, and adding 1 covers
    // every record.
    ASSERT_TRUE(cursor.SetToRecordNumber(1 + static_cast<uint32_t>(random() % count)));
    std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
    ASSERT_FALSE(record.empty());
    if (kind == 3) {
      cursor.DeleteRecord(record.data());
      continue;
    }
    const std::string title = text(4);
    if (title == "-") {
      // The buffer still holds the old title, so a null must be set explicitly; leaving the field
      // alone would keep the old words.
      kiwa_test::SetNull(cursor, record, kTitle);
    } else {
      SetText(cursor, record, kTitle, title);
    }
    const bool notes = random() % 2 == 0;
    // The added word keeps the memo from being empty: a drawn "-" becomes "- extra", whose one
    // word is "extra". In the other half of the cases the memo is untouched and its keys must
    // survive the change.
    if (notes) writeNotes(cursor, record, text(6) + " extra");
    // A local cursor may give the record a new RecordID.
    const bool newID = !remote && random() % 4 == 0;
    if (newID) {
      // Switched on just for this modification and off again right after it, so later appends get
      // their RecordIDs in the usual way.
      cursor.SetKeepRecordIDs(true);
      TDataCursor::SetRecordID(record.data(), nextID--);
    }
    cursor.ModifyRecord(record.data());
    cursor.SetKeepRecordIDs(false);
    if (notes) cursor.FreeBlob(kNotes, record.data());
  }
  database.FreeCursor(&cursor);
  const std::multiset<Key> rebuilt = keysFromRecords();
  // Two empty sets would also be equal, so this makes sure there is a real number of keys to
  // compare.
  EXPECT_GT(rebuilt.size(), 50u);
  EXPECT_EQ(readable(diskTextKeys(indexPath())), readable(rebuilt));
}

// The second record is removed beneath the level of DeleteRecord, and its words must leave the
// index with it. What remains is the first record's, where "this" is a stop word and gives no key.
TEST_P(FullTextTest, ARecordRemovedPhysicallyTakesItsWordsAlong) {
  if (GetParam() != stLocal) GTEST_SKIP() << "index builds and alterations remove records locally";
  TDataDirectory& database = open();
  TDataCursor& cursor = kiwa_test::OpenBook(database, "words");
  append(cursor, "keep this", "kept memo");
  append(cursor, "drop that", "dropped memo words");
  // The record is fetched, removed and released within one write, and the buffers are flushed
  // before that write ends so that the file holds the result.
  cursor.BeginWrite();
  TRecord* record = cursor.FetchRecord(2, 0, true);
  cursor.RemoveRecordPhysically(record, 1);
  cursor.ReleaseRecord(record);
  cursor.FlushBuffers(false, false, true, true);
  cursor.EndWrite();
  database.FreeCursor(&cursor);
  const std::multiset<Key> expected = {textKey(kTitle, "keep", 1), textKey(kNotes, "kept", 1),
                                       textKey(kNotes, "memo", 1)};
  EXPECT_EQ(readable(diskTextKeys(indexPath())), readable(expected));
  EXPECT_EQ(readable(keysFromRecords()), readable(expected));
}

// The table is made through the session under test, then its parameters are read by that session
// and by the local prober, so both must find the same ones stored.
TEST_P(FullTextTest, ATableMadeWithStopWordsReadsThemBack) {
  TDataDirectory& database = open();
  TDataCursor& maker = database.CreateCursor();
  maker.SetExclusive(true);
  TTableDefinition definition = wordsDefinition("custom");
  definition.textIndex.hasStopWords = true;
  definition.textIndex.stopWords = {"zebra", "Apple", "mango"};
  // Setting any characters replaces the default spaces, so just these two separate words. The
  // included characters are not set here and must read back as the default set.
  definition.textIndex.spaceChars.set(' ');
  definition.textIndex.spaceChars.set('!');
  maker.CreateTable(definition, false);
  database.FreeCursor(&maker);

  auto stopWords = [](TDataCursor& cursor) {
    std::vector<std::string> words;
    const TTextIndexParams& params = cursor.TextIndexParams();
    for (size_t i = 0; i < params.stopWords.Count(); ++i) {
      words.push_back(params.stopWords.Strings(i));
    }
    return words;
  };
  // The words come back sorted and in the spelling given, not in the order of the definition.
  const std::vector<std::string> expected = {"Apple", "mango", "zebra"};
  TDataCursor& cursor = kiwa_test::OpenBook(database, "custom");
  EXPECT_EQ(stopWords(cursor), expected);
  TCharSet spaces;
  spaces.set(' ');
  spaces.set('!');
  EXPECT_EQ(cursor.TextIndexParams().spaceChars, spaces);
  EXPECT_EQ(cursor.TextIndexParams().includeChars, DefaultTextIncludeChars());
  // The words are the table's: a record's stop words get no keys, and "-", in neither set now,
  // is dropped inside a word.
  append(cursor, "apple-pie mango! kiwi", "-");
  // With "-" dropped, "apple-pie" is the single word "applepie", which the stop word "Apple" does
  // not touch because stop words match whole words.
  EXPECT_TRUE(cursor.TextSearch("Title", "apple-pie mango! kiwi", "applepie"));
  // "zebra" is a stop word of this table and counts for nothing, so the 2 comes from "kiwi" alone.
  EXPECT_EQ(cursor.TextOccurs("Title", "zebra kiwi kiwi", "zebra kiwi"), 2);
  database.FreeCursor(&cursor);
  // The local prober reads the same parameters from the index file's pages.
  TDataCursor& probe = kiwa_test::OpenBook(prober_.OpenDatabase("data", dataFolder()), "custom");
  EXPECT_EQ(stopWords(probe), expected);
  // Of the three words in the title "mango" is a stop word, which leaves two keys under RecordID
  // 1.
  EXPECT_EQ(readable(diskTextKeys(indexPath("custom"))),
            readable({textKey(kTitle, "applepie", 1), textKey(kTitle, "kiwi", 1)}));
}

TEST_P(FullTextTest, TextFunctionsAnswerForTheCursorsTable) {
  TDataDirectory& database = open();
  TDataCursor& cursor = kiwa_test::OpenBook(database, "words");
  IExpressionCursorServices* services = ExpressionCursorServices();
  ASSERT_NE(services, nullptr);
  // The search is found when every word of it that is not a stop word occurs, while occurs adds up
  // the words that do. So "cat dog" is not found yet counts 1, and an empty search is found and
  // counts 0.
  struct TCase {
    std::string text;
    std::string search;
    bool found;
    int32_t occurs;
  };
  const std::vector<TCase> cases = {
      {"the cat and the hat", "cat", true, 1},
      {"the cat and the hat", "hat cat", true, 2},
      {"the cat and the hat", "cat dog", false, 1},
      {"Cat cat CAT", "cat", true, 3},     // one key, three occurrences
      {"catalogue cat", "ca*", true, 2},   // a prefix counts every word it starts
      {"catalogue cat", "ca", false, 0},   // the two letters alone are no word of the text
      {"catalogue cat", "c*t", false, 0},  // a "*" inside a word matches nothing
      {"catalogue cat", "", true, 0},
      {"catalogue cat", "the and of", true, 0},  // only stop words
      {"", "cat", false, 0},
  };
  // The texts are passed in directly and the table is still empty, so the answers depend on its
  // text parameters and not on stored records.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.search);
    EXPECT_EQ(services->TextSearch(&cursor, kTitle, "Title", static_cast<int32_t>(c.text.size()),
                                   c.text, c.search),
              c.found);
    EXPECT_EQ(services->TextOccurs(&cursor, kTitle, "Title", static_cast<int32_t>(c.text.size()),
                                   c.text, c.search),
              c.occurs);
  }
  EXPECT_EQ(services->AsCursor(&cursor), &cursor);
  EXPECT_EQ(services->CursorTableName(&cursor), "words");
  append(cursor, "one", "-");
  append(cursor, "two", "-");
  EXPECT_EQ(services->GetRecordCount(&cursor), 2);
  database.FreeCursor(&cursor);
}

TEST_P(FullTextTest, TextFunctionsAnswerInComputedFields) {
  TDataDirectory& database = open();
  TDataCursor& cursor = kiwa_test::OpenBook(database, "words");
  // Works on a copy of the cursor's fields: the three computed ones are added to it, and they take
  // effect together when SetCursorFields hands the list back.
  std::vector<TFieldDescriptor> fields = cursor.CursorFields();
  auto computed = [&](int number, const char* name, TEngineDataType type, const char* text) {
    TFieldDescriptor d = NewFieldDescriptor(static_cast<int16_t>(number), name, type);
    d.computed = 1;
    ComputePhysicalSize(d);
    // The descriptor is complete, with type, computed flag and physical size, before the
    // expression is compiled for it.
    d.expression = cursor.ComputedFields().AddExpression(cursor.FieldValues(), d, text);
    fields.push_back(d);
  };
  computed(4, "HasCat", edtBoolean, "TEXTSEARCH('cat hat' IN Title)");
  computed(5, "CatPrefix", edtBoolean, "TEXTSEARCH('ca*' IN Notes)");
  computed(6, "Cats", edtInteger, "TEXTOCCURS('cat' IN Notes)");
  cursor.SetCursorFields(fields);
  append(cursor, "The cat in the hat", "cat, CAT and a cat; catalogue");
  append(cursor, "a dog", "-");
  // The buffer is sized after SetCursorFields, from the record size that then applies.
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  // Reads four bytes for the count in field 6 and one byte for the booleans. Null becomes -1, so
  // it cannot pass for FALSE or a count of 0.
  auto value = [&](int field) {
    bool isNull = false;
    uint8_t bytes[8] = {};
    cursor.GetFieldValue(field, record.data(), isNull, bytes);
    return isNull ? -1 : static_cast<int32_t>(field == 6 ? DecodeFixed32(bytes) : bytes[0]);
  };
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(value(4), 1);
  EXPECT_EQ(value(5), 1);
  // "cat", "CAT" and "cat" make three; "catalogue" is not counted because the search has no "*".
  EXPECT_EQ(value(6), 3);
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  // Neither word is in the title "a dog", and the memo is null. The text functions must answer
  // FALSE and 0 for a null memo, not null, which would show as -1.
  EXPECT_EQ(value(4), 0);
  EXPECT_EQ(value(5), 0);
  EXPECT_EQ(value(6), 0);
  database.FreeCursor(&cursor);
}

}  // namespace
}  // namespace kura
