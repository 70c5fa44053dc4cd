// The full-text parameters in the index file's parameter pages (the defaults, a long stop-word
// list over several pages, parameters set through a cursor, damaged pages) and the layout of a
// word key.
#include "engine/storage/tables/text_index_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/engine_object/text_words.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/index_page_codec.h"
#include "tests/engine/storage/support/raised_error.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

using test::RaisedError;

// Size of an index page in these tests: create() hands it to the table definition, and chain()
// relies on it to turn page numbers into file offsets.
constexpr uint32_t kPage = 1024;
// The page header takes the other 13 bytes. A stored word can be no longer than this area, so it
// is also the length at which long words are cut.
constexpr uint32_t kArea = kPage - kPageHeaderSize;  // 1,011

// Tests work on one table, "t", in a temporary folder. create() makes it, read() loads its
// parameters through a new cursor, and indexBytes() and chain() look at the file itself, so what
// reached the disk can be checked apart from what the engine reports.
class TextIndexParamsTest : public ::testing::Test {
 protected:
  TextIndexParamsTest() {
    std::filesystem::create_directories(temp_.DriveC() / "db");
    engine_.Startup("kura.lck");
  }
  TDataDirectory& database() { return session_.OpenDatabase("db", "c:\\db"); }
  void create(const TTextIndexOptions& options, uint32_t locale = 0,
              const std::string& password = "") {
    TDataCursor& cursor = database().CreateCursor();
    cursor.SetExclusive(true);
    TTableDefinition d;
    d.tableName = "t";
    d.indexPageSize = kPage;
    d.fields = {NewFieldDescriptor(1, "Title", edtString, 20)};
    d.indexes = {TIndexDescriptor()};
    // Field 1 is Title. Putting it in the full-text index gives the table the parameter pages that
    // chain() looks for.
    d.fullTextIndex.fieldNumbers[0] = 1;
    d.textIndex = options;
    d.localeId = locale;
    d.encrypted = !password.empty();
    d.password = password;
    cursor.CreateTable(d, false);
    database().FreeCursor(&cursor);
  }
  // The parameters a fresh cursor of the table reads.
  TTextIndexParams read() {
    // The loaded parameters come by reference from a cursor that is freed before this method
    // returns, so they are copied out value by value first.
    TDataCursor& cursor = database().CreateCursor();
    cursor.SetTableName("t");
    cursor.OpenTable();
    TTextIndexParams params;
    try {
      const TTextIndexParams& loaded = cursor.TextIndexParams();
      for (size_t i = 0; i < loaded.stopWords.Count(); ++i) {
        params.stopWords.Add(loaded.stopWords.Strings(i));
      }
      params.spaceChars = loaded.spaceChars;
      params.includeChars = loaded.includeChars;
    } catch (...) {
      // The test of damaged pages makes the load raise. The cursor is freed on that path too, so
      // none stays open on the table when the next case rewrites the file.
      database().FreeCursor(&cursor);
      throw;
    }
    database().FreeCursor(&cursor);
    return params;
  }
  std::filesystem::path indexPath() const { return temp_.DriveC() / "db" / "t.idx"; }
  std::vector<uint8_t> indexBytes() const {
    std::ifstream file(indexPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  void writeIndexBytes(const std::vector<uint8_t>& bytes) const {
    std::ofstream(indexPath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // The parameter pages in chain order, as offsets into the file's bytes.
  static std::vector<size_t> chain(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> pages;
    uint32_t page = DecodeIndexHeader(bytes.data()).dataRootPages[kFullTextIndexSlot];
    // Page number 0 ends the chain. The limit of 100 pages keeps a chain that loops back on itself
    // from hanging the test.
    while (page != 0 && pages.size() < 100) {
      // Page numbers start at 1: page 1 lies at kIndexPagesOffset itself and page 3 lies 2 * 1,024
      // = 2,048 bytes after it.
      const size_t offset = kIndexPagesOffset + size_t{page - 1} * kPage;
      pages.push_back(offset);
      page = DecodePageHeader(bytes.data() + offset).nextPage;
    }
    return pages;
  }

  kiwa_test::TempFolder temp_;
  TDataEngine engine_;
  // Members are built in this order, so the engine exists when its session is created, which
  // happens before the constructor body calls Startup. The folder is destroyed last, after the
  // engine that works in it.
  TDataSession& session_ = engine_.CreateSession();
};

std::vector<std::string> words(const TTextIndexParams& params) {
  std::vector<std::string> list;
  for (size_t i = 0; i < params.stopWords.Count(); ++i) list.push_back(params.stopWords.Strings(i));
  return list;
}

TEST_F(TextIndexParamsTest, ATableMadeWithoutParametersHoldsTheDefaults) {
  create({});
  const std::vector<uint8_t> bytes = indexBytes();
  ASSERT_EQ(chain(bytes).size(), 1u);
  const uint8_t* area = bytes.data() + chain(bytes)[0] + kPageHeaderSize;
  EXPECT_EQ(bytes[chain(bytes)[0]], kDataPage);
  // The area opens with a 4-byte count of stop words. Each word follows as a 4-byte length and its
  // bytes, so the first word's text starts at offset 8.
  EXPECT_EQ(DecodeFixed32(area), 22u);
  EXPECT_EQ(DecodeFixed32(area + 4), 1u);  // "A"
  EXPECT_EQ(area[8], 'A');
  TTextIndexParams params = read();
  EXPECT_EQ(params.stopWords.Count(), kDefaultStopWords.size());
  EXPECT_EQ(params.spaceChars, DefaultTextSpaceChars());
  EXPECT_EQ(params.includeChars, DefaultTextIncludeChars());
}

TEST_F(TextIndexParamsTest, ALongStopListRoundTripsOverSeveralPages) {
  TTextIndexOptions options;
  options.hasStopWords = true;
  for (int i = 0; i < 298; ++i) options.stopWords.push_back("word" + std::to_string(1000 + i));
  options.stopWords.push_back(std::string(kArea, 'x'));       // fills a data area exactly
  options.stopWords.push_back(std::string(kArea + 10, 'y'));  // cut to the data area
  options.includeChars.set('a');
  create(options);
  const std::vector<uint8_t> bytes = indexBytes();
  // The 298 short words take 8 bytes and a 4-byte length each, 3,576 bytes together. Three areas
  // hold 3,033, so even without the two long words a fourth page is needed.
  EXPECT_GE(chain(bytes).size(), 4u);
  TTextIndexParams params = read();
  // The last word is left out here because it comes back shortened from 1,021 to 1,011 bytes. The
  // word of exactly 1,011 bytes comes back whole.
  std::vector<std::string> expected(options.stopWords.begin(), options.stopWords.end() - 1);
  expected.push_back(std::string(kArea, 'y'));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(words(params), expected);
  EXPECT_EQ(params.spaceChars, DefaultTextSpaceChars());
  // A character set that is given replaces the default set and is not merged with it. The space
  // characters were not given and keep their defaults.
  TCharSet onlyA;
  onlyA.set('a');
  EXPECT_EQ(params.includeChars, onlyA);
}

TEST_F(TextIndexParamsTest, AnEncryptedTableKeepsItsParametersEnciphered) {
  TTextIndexOptions options;
  options.hasStopWords = true;
  options.stopWords = {"secretword"};
  create(options, 0, "pw-1");
  const std::vector<uint8_t> bytes = indexBytes();
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("secretword"), std::string::npos);
  // create() got the password with the table definition. For opening the table again, read()
  // passes none, so the session has to hold it first.
  session_.AddPassword("pw-1");
  EXPECT_EQ(words(read()), (std::vector<std::string>{"secretword"}));
}

TEST_F(TextIndexParamsTest, ParametersSetThroughACursorAreWrittenWhenItCloses) {
  create({});
  auto setWords = [&](int count) {
    TTextIndexOptions options;
    options.hasStopWords = true;
    for (int i = 0; i < count; ++i) options.stopWords.push_back("w" + std::to_string(100 + i));
    TDataCursor& cursor = database().CreateCursor();
    cursor.SetTableName("t");
    cursor.OpenTable();
    cursor.SetTextIndexParams(options);
    // The cursor that set the parameters sees them at once, before anything is checked in the
    // file. Freeing it closes the table, and the checks after setWords() depend on that write.
    EXPECT_EQ(cursor.TextIndexParams().stopWords.Count(), static_cast<size_t>(count));
    database().FreeCursor(&cursor);
  };
  setWords(400);  // the one default page grows into a chain
  // The words w100 to w499 take 4 bytes and a 4-byte length each, 3,200 bytes in all, which is
  // more than three areas of 1,011 hold.
  EXPECT_GE(chain(indexBytes()).size(), 3u);
  EXPECT_EQ(words(read()).size(), 400u);
  const size_t pages = chain(indexBytes()).size();
  setWords(2);  // the chain is written over from its start
  // Two words would fit on one page, yet the chain keeps its length. A reader must therefore stop
  // by the word count and not by the end of the chain.
  EXPECT_EQ(chain(indexBytes()).size(), pages);
  EXPECT_EQ(words(read()), (std::vector<std::string>{"w100", "w101"}));
}

TEST_F(TextIndexParamsTest, AWordKeyIsUpperCasedAndCutAtACharacterBoundary) {
  create({}, 1033);
  TDataCursor& cursor = database().CreateCursor();
  cursor.SetTableName("t");
  cursor.OpenTable();
  std::string word;
  for (int i = 0; i < 31; ++i) word += "é";  // 62 bytes: the 31st character crosses byte 61
  // The filler shows up any byte that BuildTextKey leaves unwritten, such as the padding after a
  // shortened word.
  std::vector<uint8_t> key(kFullTextKeySize, 0xEE);
  cursor.BuildTextKey(1, word, 7, key.data());
  std::string upper;
  for (int i = 0; i < 30; ++i) upper += "É";
  EXPECT_EQ(key[0], 1);
  EXPECT_EQ(key[1], 0);
  EXPECT_EQ(key[2], 1);
  // The word has 61 bytes in the key, offsets 3 to 63. Thirty two-byte characters fill 60 of them,
  // up to offset 62, and the 31st would need two bytes where one is left.
  EXPECT_EQ(std::string(key.begin() + 3, key.begin() + 63), upper);
  EXPECT_EQ(key[63], 0);  // the half character is not kept
  // The number 7 ends the key as 0x80000007, high byte first, so comparing keys byte by byte
  // follows the order of the numbers.
  EXPECT_EQ(std::vector<uint8_t>(key.begin() + 64, key.end()),
            (std::vector<uint8_t>{0x80, 0, 0, 7}));
  database().FreeCursor(&cursor);
}

TEST_F(TextIndexParamsTest, DamagedPagesRaiseIndexCorrupt) {
  TTextIndexOptions options;
  options.hasStopWords = true;
  for (int i = 0; i < 300; ++i) options.stopWords.push_back("word" + std::to_string(1000 + i));
  create(options);
  const std::vector<uint8_t> good = indexBytes();
  ASSERT_GE(chain(good).size(), 2u);
  struct TCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Each case damages the first page of the chain. The next-page number lies at offset 7 of the
  // page, the word count right after the header, and the first word's length 4 bytes later. A
  // length of kArea + 1 is one more than the longest word that is accepted.
  const TCase cases[] = {
      {"wrong page type", [](auto& b) { b[chain(b)[0]] = kLeafPage; }},
      {"negative count",
       [](auto& b) { EncodeFixed32(b.data() + chain(b)[0] + kPageHeaderSize, 0xFFFFFFFFu); }},
      {"item longer than the data area",
       [](auto& b) { EncodeFixed32(b.data() + chain(b)[0] + kPageHeaderSize + 4, kArea + 1); }},
      {"negative length",
       [](auto& b) { EncodeFixed32(b.data() + chain(b)[0] + kPageHeaderSize + 4, 0x80000000u); }},
      {"chain ends early", [](auto& b) { EncodeFixed32(b.data() + chain(b)[0] + 7, 0); }},
      {"next page beyond the file",
       [](auto& b) { EncodeFixed32(b.data() + chain(b)[0] + 7, 100000); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting again from the good bytes keeps the damage of one case out of the next.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    writeIndexBytes(bytes);
    EXPECT_EQ(RaisedError([&] { read(); }).errorCode, KURA_INDEXCORRUPT);
  }
  // With the good bytes back the table reads normally, so the errors came from the damage and the
  // failed reads left nothing behind that blocks a later one.
  writeIndexBytes(good);
  EXPECT_EQ(words(read()).size(), 300u);
}

TEST(TextIndexParamsStream, AnItemThatDoesNotFitStartsTheNextArea) {
  TTextIndexParams params;
  params.stopWords.Add("abc");
  params.stopWords.Add(std::string(30, 'q'));
  // Area 40: [4] count, [4] 3, "abc", [4] 30 (15 bytes used, then 4 more: 19); 30 bytes do not
  // fit in the 21 left, so they open the second area.
  const auto areas = LayTextIndexParams(params, 40);
  // The 30 bytes leave 10 free in the second area, too few for what follows the words.
  ASSERT_GE(areas.size(), 3u);
  EXPECT_EQ(DecodeFixed32(areas[0].data()), 2u);
  EXPECT_EQ(DecodeFixed32(areas[0].data() + 4), 3u);
  EXPECT_EQ(std::string(areas[0].begin() + 8, areas[0].begin() + 11), "abc");
  // Offset 11 is 4 + 4 + 3. The length stays in the first area while its word opens the second, so
  // a parser has to fetch the two as separate items.
  EXPECT_EQ(DecodeFixed32(areas[0].data() + 11), 30u);
  EXPECT_EQ(std::string(areas[1].begin(), areas[1].begin() + 30), std::string(30, 'q'));
  size_t next = 0;
  // Hands out the areas in order and null after the last one, in place of a walk along the page
  // chain.
  auto nextArea = [&]() -> const uint8_t* {
    return next < areas.size() ? areas[next++].data() : nullptr;
  };
  TTextIndexParams back;
  ASSERT_TRUE(ParseTextIndexParams(nextArea, 40, back));
  EXPECT_EQ(words(back), words(params));
}

}  // namespace
}  // namespace kura
