// The definition checks of a new table and the files that CreateTable writes.
#include "engine/storage/tables/table_creation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/md5.h"
#include "engine/storage/cursor/field_values.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/file_registry.h"
#include "engine/storage/tables/blob_file.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/table_cipher.h"
#include "engine/storage/tables/table_file_settings.h"
#include "engine/storage/tables/table_file_template.h"
#include "platform/os_error_codes.h"
#include "tests/engine/storage/support/raised_error.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

using test::RaisedError;

// Builds one field with just the attributes the tests vary. Numbers are 1-based and must equal the
// position in the list, so field 2 belongs at fields[1]; size stays 0 for types that take none,
// because the checks clear it for those anyway.
TFieldDescriptor field(int16_t number, const std::string& name, TEngineDataType type,
                       uint16_t size = 0, TEngineSubType subType = 0) {
  TFieldDescriptor d;
  d.number = number;
  d.name = name;
  d.type = type;
  d.size = size;
  d.subType = subType;
  return d;
}

// Lists the key fields from slot 0 on and leaves the other slots of fieldNumbers at their default.
// The order given is the order in the key. The loop does not check the capacity of the array; the
// longest list used below has ten fields.
TIndexDescriptor index(const std::string& name, std::vector<int16_t> fields, bool unique = false) {
  TIndexDescriptor d;
  d.name = name;
  d.unique = unique ? 1 : 0;
  for (size_t i = 0; i < fields.size(); ++i) d.fieldNumbers[i] = fields[i];
  return d;
}

// Name String(20), Day Date, Note memo, Count Integer; the default primary index and ByName.
TTableDefinition plan() {
  // Every caller gets a fresh copy, so a test may alter it without touching another one. Tests
  // reach its parts by position: fields[0] is Name, fields[1] Day, fields[2] Note and fields[3]
  // Count, while indexes[0] is the primary and indexes[1] ByName. Reordering the lists here would
  // silently change what those tests check.
  TTableDefinition d;
  d.tableName = "plan";
  d.indexPageSize = 1024;
  d.blobBlockSize = 512;
  d.fields = {field(1, "Name", edtString, 20), field(2, "Day", edtDate),
              field(3, "Note", edtBlob, 0, estMemo), field(4, "Count", edtInteger)};
  // The first entry stands for the primary index even when it is left blank: the checks then
  // complete it to a key on RecordID, field number -1.
  d.indexes = {TIndexDescriptor(), index("ByName", {1, 2})};
  // Covers Name and Note, the String and the memo. A test that removes or renumbers field 3
  // therefore has to clear or change this index as well, or it would fail for the wrong reason.
  d.fullTextIndex = index("", {1, 3});
  return d;
}

// Gives each test its own temporary drive C, a started engine and a location for the database
// Plans. GoogleTest builds a new fixture object per test, so files and kept tables do not carry
// over from one test to the next.
class TableCreationTest : public ::testing::Test {
 protected:
  // The folder is made through the host file system while location_ names it the way the engine
  // sees it: c:\db is the db folder below temp_.DriveC().
  TableCreationTest() {
    std::filesystem::create_directories(temp_.DriveC() / "db");
    engine_.Startup("kura.lck");
    location_.directory = "c:\\db";
    location_.databaseName = "Plans";
  }

  // Asks the host file system and not the engine, so it tells of files on disk. Tables made in
  // memory are looked up through the file registry instead.
  bool exists(const char* file) { return std::filesystem::exists(temp_.DriveC() / "db" / file); }

  // Declared before engine_ so that it is constructed first and destroyed last: the folder
  // outlives the engine that works in it.
  kiwa_test::TempFolder temp_;
  TDataEngine engine_;
  TTableLocation location_;
};

TEST_F(TableCreationTest, EachRuleRaisesItsCode) {
  // Each case changes one thing in a fresh plan() and names the code expected for it, with 0
  // meaning that nothing is raised. Since the unchanged plan is itself the first case, a failure
  // further down comes from the change and not from the starting definition.
  struct Case {
    const char* what;
    std::function<void(TTableDefinition&)> change;
    uint16_t code;
    // Adjacent literals join, so "Note" followed by "Primary" is the single text NotePrimary:
    // field name first, then index name. An index without a name of its own is reported as Primary
    // or Sys Text.
    const char* fieldOrIndex;  // the field name and the index name the error carries
  };
  const std::string longName(70, 'a');
  const Case cases[] = {
      {"valid", [](TTableDefinition&) {}, 0, ""},
      {"empty password", [](auto& d) { d.encrypted = true, d.password = "  "; },
       KURA_INVALIDPASSWORD, ""},
      {"long password", [](auto& d) { d.encrypted = true, d.password = std::string(129, 'p'); },
       KURA_INVALIDPASSWORD, ""},
      {"unknown locale", [](auto& d) { d.localeId = 0x7777; }, KURA_CANNOTLOADLDDRV, ""},
      {"no fields", [](auto& d) { d.fields.clear(); }, KURA_FLDLIMIT, ""},
      {"1025 fields",
       [](auto& d) {
         // The fields are replaced by F1 to F1025, one more than 1,024. The indexes are cut back
         // to the default primary and the full text index is cleared, so that the field count is
         // the rule under test and not a key over fields that are gone.
         d.fields.clear();
         for (int i = 1; i <= 1025; ++i) d.fields.push_back(field(i, "F" + std::to_string(i), 4));
         d.indexes.resize(1);
         d.fullTextIndex = TIndexDescriptor();
       },
       KURA_FLDLIMIT, ""},
      {"page 1,016", [](auto& d) { d.indexPageSize = 1016; }, KURA_INDEXLIMIT, ""},
      {"page 16,392", [](auto& d) { d.indexPageSize = 16392; }, KURA_INDEXLIMIT, ""},
      {"31 secondary indexes",
       [](auto& d) {
         // Adds X0 to X29, 30 indexes, to the ByName that plan() already has, which makes 31. All
         // of them share field 4, since two indexes may have the same key as long as their names
         // differ.
         for (int i = 0; i < 30; ++i) d.indexes.push_back(index("X" + std::to_string(i), {4}));
       },
       KURA_INDEXLIMIT, ""},
      {"block 56", [](auto& d) { d.blobBlockSize = 56; }, KURA_BLOBLIMIT, ""},
      {"block 65,544", [](auto& d) { d.blobBlockSize = 65544; }, KURA_BLOBLIMIT, ""},
      {"name recordid", [](auto& d) { d.fields[1].name = " recordid "; }, KURA_INVALIDFIELDNAME,
       "recordid"},
      {"name RECORDHASH", [](auto& d) { d.fields[1].name = "RECORDHASH"; }, KURA_INVALIDFIELDNAME,
       "RECORDHASH"},
      {"name of blanks", [](auto& d) { d.fields[1].name = "   "; }, KURA_INVALIDFIELDNAME, ""},
      {"name from a digit", [](auto& d) { d.fields[1].name = "1st"; }, KURA_INVALIDFIELDNAME,
       "1st"},
      {"names in two cases", [](auto& d) { d.fields[3].name = "NAME "; }, KURA_INVALIDFIELDNAME,
       "Name"},
      {"number twice", [](auto& d) { d.fields[3].number = 2; }, KURA_INVALIDFLDTYPE, "Day"},
      {"number not the position", [](auto& d) { d.fields[3].number = 9; }, KURA_INVALIDFLDTYPE,
       "Count"},
      {"type 0", [](auto& d) { d.fields[3].type = 0; }, KURA_INVALIDFLDTYPE, "Count"},
      {"string size 0", [](auto& d) { d.fields[0].size = 0; }, KURA_INVALIDFLDTYPE, "Name"},
      {"string size 513", [](auto& d) { d.fields[0].size = 513; }, KURA_INVALIDFLDTYPE, "Name"},
      {"widechar size 300",
       [](auto& d) {
         // The sub type is what makes this size too large: a plain String of 335 passes the field
         // checks in KeyWidthAgainstThePageSize.
         d.fields[0].size = 300;
         d.fields[0].subType = estWideChar;
       },
       KURA_INVALIDFLDTYPE, "Name"},
      {"bad date default", [](auto& d) { d.fields[1].defaultText = "tomorrow"; },
       KURA_INVALIDVCHKSTRUCT, "Day"},
      {"bad maximum", [](auto& d) { d.fields[3].maximumText = "1e3"; }, KURA_INVALIDVCHKSTRUCT,
       "Count"},
      {"BLOB default", [](auto& d) { d.fields[2].defaultText = "x"; }, KURA_INVALIDVCHKSTRUCT,
       "Note"},
      {"BLOB minimum", [](auto& d) { d.fields[2].minimumText = "x"; }, KURA_INVALIDVCHKSTRUCT,
       "Note"},
      {"compression on a String", [](auto& d) { d.fields[0].compression = 5; }, KURA_INVALIDFLDTYPE,
       "Name"},
      {"compression 10", [](auto& d) { d.fields[2].compression = 10; }, KURA_INVALIDFLDTYPE,
       "Note"},
      {"computed field", [](auto& d) { d.fields[3].computed = 1; }, KURA_INVALIDFLDTYPE, "Count"},
      {"index name from a digit", [](auto& d) { d.indexes[1].name = "9x"; }, KURA_INVALIDINDEXNAME,
       "9x"},
      {"index name empty", [](auto& d) { d.indexes[1].name = " "; }, KURA_INVALIDINDEXNAME, ""},
      {"index names twice", [](auto& d) { d.indexes.push_back(index(" BYNAME", {4})); },
       KURA_INDEXEXISTS, "ByName"},
      {"key field unknown", [](auto& d) { d.indexes[1].fieldNumbers[1] = 7; }, KURA_INVALIDIDXDESC,
       "ByName"},
      {"key fields 3, 0, 5",
       [](auto& d) {
         // Fields 1 and 4 both exist, so the fault is the 0 between them: a 0 ends the key, and no
         // field may follow it.
         d.indexes[1] = index("ByName", {1, 0, 4});
       },
       KURA_INVALIDIDXDESC, "ByName"},
      {"gap further on",
       [](auto& d) {
         // With two zeros before field 4, a check that looks just one slot past the first 0 would
         // miss the gap. The whole rest of the array has to be empty.
         d.indexes[1] = index("ByName", {1, 0, 0, 4});
       },
       KURA_INVALIDIDXDESC, "ByName"},
      {"primary over a BLOB", [](auto& d) { d.indexes[0] = index("", {3}); }, KURA_SEARCHCOLREQD,
       "Note"
       "Primary"},
      {"primary key unknown",
       [](auto& d) {
         // The plan has four fields, so 8 is unknown. Field 1 in front of it is good, which shows
         // that the check goes on past the first key field.
         d.indexes[0] = index("", {1, 8});
       },
       KURA_INVALIDIDXDESC, "Primary"},
      {"secondary without fields", [](auto& d) { d.indexes[1] = index("ByName", {}); },
       KURA_INVALIDKEY, "ByName"},
      {"full text over a Date", [](auto& d) { d.fullTextIndex = index("", {2}); },
       KURA_SEARCHCOLREQD,
       "Day"
       "Sys Text"},
      {"full text over RecordID", [](auto& d) { d.fullTextIndex = index("", {-1}); },
       KURA_SEARCHCOLREQD, "Sys Text"},
      {"full text gap",
       [](auto& d) {
         // Fields 1 and 3 are the ones the valid plan indexes for full text, so the gap alone
         // causes the error, just as in an ordinary index.
         d.fullTextIndex = index("", {1, 0, 3});
       },
       KURA_INVALIDIDXDESC, "Sys Text"},
  };
  for (const Case& c : cases) {
    TTableDefinition definition = plan();
    c.change(definition);
    // RaisedError runs the call and hands back the error's context; its code is 0 when nothing was
    // raised, which is what the valid case compares against.
    TErrorContext error = RaisedError([&] {
      ValidateTableDefinition(TDefinitionNames{"plan", "Plans"}, definition);
    });
    EXPECT_EQ(error.errorCode, c.code) << c.what;
    // The valid case raised nothing, so there is no context to look at.
    if (c.code == 0) continue;
    EXPECT_EQ(error.tableName, "plan") << c.what;
    EXPECT_EQ(error.databaseName, "Plans") << c.what;
    // Joining the two names checks both with one text, and also that a name which does not belong
    // to the error stays empty. For a computed Count field the result is Count with nothing after
    // it.
    EXPECT_EQ(error.fieldName + error.indexName, c.fieldOrIndex) << c.what;
  }
}

// The checks write the cleaned names back into the definition, so the caller sees what will be
// stored. Indexes refer to fields by number, which is why renaming fields here leaves ByName
// valid.
TEST_F(TableCreationTest, NamesAreTrimmedCutAndMayStartWithUnderscoreOrNonAscii) {
  TTableDefinition d = plan();
  d.fields[1].name = "  _day ";
  d.fields[3].name = "\xE4\xBB\xB6\xE6\x95\xB0";             // 件数
  // 58 letters and one character of 3 bytes make 61. Cutting by bytes alone would leave part of a
  // UTF-8 sequence at the end; the expected name stops at the 58 letters instead.
  d.fields[0].name = std::string(58, 'n') + "\xE4\xBB\xB6";  // 61 bytes: the character goes
  d.indexes[1].name = " ByName  ";
  ValidateTableDefinition(TDefinitionNames{"plan", "Plans"}, d);
  EXPECT_EQ(d.fields[1].name, "_day");
  EXPECT_EQ(d.fields[0].name, std::string(58, 'n'));
  EXPECT_EQ(d.indexes[1].name, "ByName");
}

// ValidateTableDefinition also completes the definition: it clears attributes that the type does
// not use, lays out the record and sizes the keys. The added indexes land in positions 2, 3 and 4,
// behind the primary and ByName.
TEST_F(TableCreationTest, DerivedValuesAndKeySizes) {
  TTableDefinition d = plan();
  d.fields[1].decimals = 3;  // only BCD keeps decimals
  d.fields[3].size = 9;      // only sized types keep a size
  d.indexes.push_back(index("ByCount", {4}, true));
  d.indexes.push_back(index("ByCountToo", {4}));
  d.indexes.push_back(index("ByIds", {-1, -2}, true));
  // Accepted because field 3 is a BLOB; the same value on a String is refused in
  // EachRuleRaisesItsCode.
  d.fields[2].compression = 5;
  ValidateTableDefinition(TDefinitionNames{"plan", "Plans"}, d);
  EXPECT_EQ(d.fields[1].decimals, 0);
  EXPECT_EQ(d.fields[3].size, 0);
  // The first field starts at byte 25, and each further offset adds the stored width of the field
  // before it: String(20) takes 20 + 2 = 22, the Date 5 and the BLOB 9. That gives 25, 47, 52 and
  // 61.
  EXPECT_EQ(d.fields[0].offset, 25);
  EXPECT_EQ(d.fields[1].offset, 25 + 22);
  EXPECT_EQ(d.fields[2].offset, 25 + 22 + 5);
  EXPECT_EQ(d.fields[3].offset, 25 + 22 + 5 + 9);
  EXPECT_EQ(d.indexes[0].keySize, 5);  // the default primary index
  EXPECT_EQ(d.indexes[0].fieldNumbers[0], -1);
  // Name takes 22 and Day 5, and an index that is not unique adds 4 more, which makes 31. The same
  // rule separates ByCount, unique with 5, from ByCountToo with 5 + 4 = 9.
  EXPECT_EQ(d.indexes[1].keySize, 22 + 5 + 4);
  EXPECT_EQ(d.indexes[1].keyFieldCount, 2);
  EXPECT_EQ(d.indexes[2].keySize, 5);
  EXPECT_EQ(d.indexes[3].keySize, 9);
  // Field -1 adds 5, as in the default primary index, so -2 accounts for the other 17. Being
  // unique, the index gets no extra 4 bytes.
  EXPECT_EQ(d.indexes[4].keySize, 22);
  EXPECT_EQ(d.fullTextIndex.name, "Sys Text");
  EXPECT_EQ(d.fullTextIndex.keySize, 68);
  EXPECT_EQ(d.fullTextIndex.compression, icFull);
  EXPECT_EQ(d.fullTextIndex.noKeyStatistics, 1);
  EXPECT_EQ(d.fullTextIndex.keyFieldCount, 2);

  // A user primary index is unique and nameless whatever the caller gave.
  TTableDefinition p = plan();
  // The index is given as not unique. Its key size of 5, and not 9, shows that it is sized as the
  // unique index it is turned into.
  p.indexes[0] = index("Main", {4});
  ValidateTableDefinition(TDefinitionNames{"plan", "Plans"}, p);
  EXPECT_EQ(p.indexes[0].name, "");
  EXPECT_EQ(p.indexes[0].unique, 1);
  EXPECT_EQ(p.indexes[0].keySize, 5);
}

TEST_F(TableCreationTest, KeyWidthAgainstThePageSize) {
  // With 1,024-byte pages a key may be (1024 - 13) / 3 = 337 bytes wide; String(335) is 337.
  for (uint16_t size : {335, 336}) {
    TTableDefinition d = plan();
    d.fields[0].size = size;
    // The key holds Name alone, so the size of that field decides the outcome. With Day still in
    // it, 335 would fail too.
    d.indexes[1] = index("ByName", {1});
    uint16_t code = RaisedError([&] {
                      ValidateTableDefinition(TDefinitionNames{"plan", "Plans"}, d);
                    }).errorCode;
    if (size == 335) {
      EXPECT_EQ(code, 0);
      // 337 for the String and 4 because the index is not unique. The sum is above 337, so the
      // extra 4 bytes do not count against the page limit.
      EXPECT_EQ(d.indexes[1].keySize, 341);
    } else {
      // String(336) is 338 bytes wide, one more than a 1,024-byte page allows.
      EXPECT_EQ(code, KURA_INVALIDKEY);
    }
  }
  // 4,106 is the limit whatever the page: 9 String(510) fields (512 each) and one Integer (5) of
  // a 16,384-byte page make 4,613.
  TTableDefinition wide = plan();
  // The largest page is chosen so that its own limit does not interfere: (16384 - 13) / 3 = 5,457,
  // which 4,613 would pass. The fixed limit of 4,106 alone refuses this key.
  wide.indexPageSize = 16384;
  for (int i = 5; i <= 13; ++i) wide.fields.push_back(field(i, "W" + std::to_string(i), 1, 510));
  wide.indexes[1] = index("Wide", {5, 6, 7, 8, 9, 10, 11, 12, 13, 4});
  // The names are left empty because just the code is compared here.
  EXPECT_EQ(RaisedError([&] { ValidateTableDefinition(TDefinitionNames{}, wide); }).errorCode,
            KURA_INVALIDKEY);
}

TEST_F(TableCreationTest, SuggestedPageSizeFollowsTheLargestKey) {
  // A non-unique index over String(250): 252 + 4 = 256 bytes.
  for (auto [size, page] : {std::pair{250, 4096u}, {251, 8192u}, {506, 8192u}, {507, 16384u}}) {
    std::vector<TFieldDescriptor> fields = {field(1, "Name", edtString, size)};
    // These fields do not pass through ValidateTableDefinition, so their stored width has to be
    // computed before key widths can be added up from it.
    ComputePhysicalSize(fields[0]);
    std::vector<TIndexDescriptor> indexes = {TIndexDescriptor(), index("ByName", {1})};
    EXPECT_EQ(SuggestIndexPageSize(fields, indexes), page) << size;
  }
  std::vector<TFieldDescriptor> fields = {field(1, "Name", edtString, 500)};
  ComputePhysicalSize(fields[0]);
  // String(500) is 502 bytes wide, or 506 with the 4 of an index that is not unique. Both lie
  // between 257 and 512, so the answer is 8,192 either way, and field 9, which is not in the list,
  // must not shift it.
  EXPECT_EQ(SuggestIndexPageSize(fields, {index("", {1, 9})}), 8192u);  // unknown adds nothing
}

// Creates a table and then opens its three files with separate file objects, so the checks read
// what reached the files and not what CreateTable still held. Each object is given the rounded
// sizes, 1024 and 64, and not the 1020 and 57 that were asked for.
TEST_F(TableCreationTest, CreatedFilesOpenAndVerify) {
  TTableDefinition d = plan();
  // The folder and the extension are dropped: the files go to the directory of location_, and the
  // definition comes back with the bare name Plan.
  d.tableName = "c:\\elsewhere\\Plan.DAT";
  d.indexPageSize = 1020;  // rounded up to 1,024
  d.blobBlockSize = 57;    // rounded up to 64
  d.description = "予定表";
  d.lastAutoIncValue = -1;
  d.userMajorVersion = 3;
  CreateTable(engine_, location_, d);
  EXPECT_EQ(d.tableName, "Plan");
  ASSERT_TRUE(exists("Plan.dat"));
  ASSERT_TRUE(exists("Plan.idx"));
  ASSERT_TRUE(exists("Plan.blb"));

  const TTableFileSettings settings = TableFileSettingsOf(engine_);
  TDataFile data(engine_.FileServices(), "c:\\db\\Plan.dat", false, nullptr, settings);
  data.Open();
  EXPECT_TRUE(data.VerifyHeader());
  EXPECT_EQ(data.Header().indexPageSize, 1024u);
  EXPECT_EQ(data.Header().blobBlockSize, 64u);
  EXPECT_EQ(data.Header().description, "予定表");
  EXPECT_EQ(data.Header().userMajorVersion, 3);
  EXPECT_EQ(data.Header().blobFieldCount, 1);
  // The field is called Count, so this lookup also shows that names are found whatever their case.
  EXPECT_EQ(data.FieldNumberOfName("count"), 4);
  // The index file takes the data file as an argument, so data is opened first and has to live as
  // long as idx.
  TIndexFile idx(engine_.FileServices(), "c:\\db\\Plan.idx", false, nullptr, settings, 1024, &data);
  idx.Open();
  EXPECT_TRUE(idx.VerifyHeader());
  // Counts ByName alone; neither the primary index nor the full text index is a secondary one.
  EXPECT_EQ(idx.GetSecondaryIndexCount(), 1);
  EXPECT_TRUE(idx.PrimaryIsRecordID());
  EXPECT_EQ(idx.GetIndexDescriptor(1).name, "ByName");
  // The full text index has the fixed slot 31 rather than the next free one, so its place does not
  // depend on how many secondary indexes the table has.
  EXPECT_EQ(idx.GetIndexDescriptor(31).name, "Sys Text");
  TBlobFile blob(engine_.FileServices(), "c:\\db\\Plan.blb", false, nullptr, settings, 64);
  blob.Open();
  EXPECT_TRUE(blob.VerifyHeader());

  // Again without overwrite: 13060 naming the table; nothing touched.
  TTableDefinition again = plan();
  // The files are called Plan, so the refusal shows that an existing table is found whatever the
  // case of its name. The error carries the name as this caller wrote it.
  again.tableName = "PLAN";
  TErrorContext error = RaisedError([&] { CreateTable(engine_, location_, again); });
  EXPECT_EQ(error.errorCode, KURA_TABLEEXISTS);
  EXPECT_EQ(error.tableName, "PLAN");
  EXPECT_EQ(error.databaseName, "Plans");
}

TEST_F(TableCreationTest, OverwriteReplacesTheTableAndItsBlobFile) {
  TTableDefinition first = plan();
  CreateTable(engine_, location_, first);
  ASSERT_TRUE(exists("plan.blb"));
  TTableDefinition second = plan();
  // Leaves Name and Day, the two fields ByName needs. Note and Count go, and with Note the table's
  // only BLOB field.
  second.fields.erase(second.fields.begin() + 2, second.fields.end());
  // The full text index includes field 3, which no longer exists; left in place it would fail the
  // checks before anything is replaced.
  second.fullTextIndex = TIndexDescriptor();
  second.overwrite = true;
  CreateTable(engine_, location_, second);
  // The new table has no BLOB field and so writes no BLOB file. The old one has to be deleted
  // explicitly, or it would stay behind beside a table it does not belong to.
  EXPECT_FALSE(exists("plan.blb"));
  TDataFile data(engine_.FileServices(), "c:\\db\\plan.dat", false, nullptr,
                 TableFileSettingsOf(engine_));
  data.Open();
  EXPECT_EQ(data.Header().fieldCount, 2);
  EXPECT_TRUE(data.VerifyHeader());
}

TEST_F(TableCreationTest, EncryptedTableOpensOnlyWithItsPassword) {
  TTableDefinition d = plan();
  d.encrypted = true;
  d.password = "secret";
  CreateTable(engine_, location_, d);
  const TTableFileSettings settings = TableFileSettingsOf(engine_);
  // Both ciphers are declared before the file objects that get pointers to them, so they outlive
  // those objects.
  TTableCipher right = TTableCipher::FromPassword(engine_, "secret");
  TTableCipher wrong = TTableCipher::FromPassword(engine_, "other");
  {
    // This object lives in a block of its own, so it is gone before the same file is opened again
    // with the right password.
    TDataFile data(engine_.FileServices(), "c:\\db\\plan.dat", false, nullptr, settings);
    // The finder has to be set before Open, because the password is already needed to read the
    // file at that point. With the wrong one Open itself raises the error, and no field list is
    // handed out.
    data.SetPasswordFinder([&](const auto&) { return &wrong; });
    EXPECT_EQ(RaisedError([&] { data.Open(); }).errorCode, KURA_NOTSUFFTABLERIGHTS);
  }
  TDataFile data(engine_.FileServices(), "c:\\db\\plan.dat", false, nullptr, settings);
  data.SetPasswordFinder([&](const auto&) { return &right; });
  data.Open();
  EXPECT_TRUE(data.VerifyHeader());
  EXPECT_EQ(data.FieldDescriptors()[0].name, "Name");
  TIndexFile idx(engine_.FileServices(), "c:\\db\\plan.idx", false, nullptr, settings, 1024, &data);
  // The index file is given its cipher directly and has no finder here. This too must happen
  // before Open.
  idx.SetCipher(&right);
  idx.Open();
  EXPECT_TRUE(idx.VerifyHeader());
  EXPECT_EQ(idx.GetIndexDescriptor(1).name, "ByName");
}

TEST_F(TableCreationTest, FailedCreationLeavesNoFiles) {
  // 130 String(512) fields make a record far beyond 65,534 bytes: the data file
  // refuses the descriptors after it was created.
  // The same when a table was to stay open on the files: it is closed again, none of them open.
  TDataDirectory& database = engine_.CreateSession().OpenDatabase("Plans", location_.directory);
  // Both ways have to end without files. The second round goes through a table object that owns
  // the open files, so the clean-up must close them through that object before they can be
  // deleted.
  for (bool keptOpen : {false, true}) {
    SCOPED_TRACE(keptOpen ? "kept open" : "closed");
    TTableDefinition d = plan();
    // Fields 5 to 134 follow the four of the plan. At 512 + 2 = 514 bytes each they add 66,820
    // bytes. None is in an index and each is within the size limit for a String, so the definition
    // checks let them pass.
    for (int i = 5; i <= 134; ++i) d.fields.push_back(field(i, "S" + std::to_string(i), 1, 512));
    TDataTable* made = nullptr;
    // Left empty in the first round, which tells CreateTable to close the files when it is done.
    // When set, it is called to supply the table object that is to stay open on them.
    std::function<TDataTable*(const TTableFileTemplate*)> openTable;
    if (keptOpen) {
      openTable = [&](const TTableFileTemplate*) {
        return made = database.NewResultTable("plan", "");
      };
    }
    EXPECT_EQ(
        RaisedError([&] { CreateTable(engine_, location_, d, nullptr, openTable); }).errorCode,
        KURA_RECTOOBIG);
    EXPECT_FALSE(exists("plan.dat"));
    EXPECT_FALSE(exists("plan.idx"));
    EXPECT_FALSE(exists("plan.blb"));
    // The callback ran exactly when one was given. In the second round the failure therefore comes
    // after the table object was made, which is the path to be cleaned up.
    ASSERT_EQ(made != nullptr, keptOpen);
    if (made == nullptr) continue;
    EXPECT_FALSE(made->IsOpen());
    EXPECT_EQ(made->OpenCount(), 0);
    // After the failure the table object still belongs to the database, though it is closed. It is
    // removed here so that no entry named plan remains.
    database.CloseTable(*made, true, true);
    EXPECT_EQ(database.FindTable("plan"), nullptr);
  }
}

// The size and digest of bytes. lastUpdate (the time of creation, bytes 63..70 of a data header
// not enciphered) reads as zeros when maskTime.
std::string bytesDigest(std::vector<uint8_t> bytes, bool maskTime) {
  // The end of the range is exclusive, so 63 to 71 clears the 8 bytes 63 to 70. The size test
  // keeps a short or empty file from being written past its end.
  if (maskTime && bytes.size() >= 71) std::fill(bytes.begin() + 63, bytes.begin() + 71, 0);
  std::string hex;
  // Each byte gives two digits, the high half first: 0xC1 becomes c and then 1. The size in front,
  // as in 3584:, makes a file of the wrong length easy to tell from one with wrong content.
  for (uint8_t b : DigestBuffer(bytes.data(), bytes.size())) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return std::to_string(bytes.size()) + ":" + hex;
}

// bytesDigest of created files, read through the registry that holds them.
std::string fileDigest(TDataEngine& engine, const std::string& name, bool inMemory, bool maskTime) {
  TFileRegistry& registry = engine.FileRegistry(inMemory);
  bool readOnly = true;
  bool readOnlyAttribute = false;
  TBaseFile* file = nullptr;
  const int32_t handle =
      registry.OpenRegisteredFile(name, false, false, false, readOnly, readOnlyAttribute, file);
  // This text has no size and colon, so it cannot equal a real digest. Two missing files do
  // compare equal, which the templates test relies on for the table without a BLOB file.
  if (handle <= 0) return "missing";
  std::vector<uint8_t> bytes(static_cast<size_t>(file->GetSize()));
  file->ReadAt(handle, 0, bytes.data(), static_cast<int64_t>(bytes.size()));
  // The handle is given back before returning, so that reading a digest does not leave the file in
  // use for the next step of a test.
  registry.CloseRegisteredFile(file, handle);
  return bytesDigest(std::move(bytes), maskTime);
}

// bytesDigest of the file that file (open) holds open, read through its own handle.
std::string openFileDigest(TEngineFile& file, bool maskTime) {
  // Goes through the handle the table already has and does not look the file up by name, so the
  // result is the same whatever the table is called.
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
  file.RegisteredFile()->ReadAt(file.Handle(), 0, bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytesDigest(std::move(bytes), maskTime);
}

TEST_F(TableCreationTest, CreatedFilesKeepTheirBytesOnDiskAndInMemory) {
  struct TCase {
    bool encrypted;
    const char* data;  // "" when enciphered (its header holds the time of creation)
    const char* index;
    const char* blob;
  };
  const TCase cases[] = {
      {false, "3584:c11a0f18ac83f66443fdf2da46a778ca", "26112:6845f9896e3bfcdeaa528e6ef82fbc80",
       "512:c6d9f1df660243c871b691f40caae58e"},
      {true, "", "26112:f755fdd6ed6356f34b1fdac51b88c8f0", "512:36f73dc55109f6c29a9e52acfda368d9"},
  };
  // Made and closed, or made through the file objects of a table that stays open on them (an
  // enciphered table is always made the first way): the open table reads back what was written,
  // and once it closed (nobody else opens its files meanwhile) the bytes are the same.
  TDataDirectory& database = engine_.CreateSession().OpenDatabase("Plans", location_.directory);
  // Runs eight combinations: plain or enciphered, on disk or in memory, closed or kept open. One
  // set of digests per cipher state serves them all, so neither the place nor the way a table is
  // made may change a byte.
  for (const TCase& c : cases) {
    for (bool inMemory : {false, true}) {
      for (bool keptOpen : {false, true}) {
        SCOPED_TRACE(std::string(c.encrypted ? "enciphered" : "plain") +
                     (inMemory ? " in memory" : " on disk") + (keptOpen ? ", kept open" : ""));
        TTableDefinition d = plan();
        d.encrypted = c.encrypted;
        d.password = "secret";
        // Every round uses the name plan, and the files of the round before are still there, so
        // without this the second one would end with KURA_TABLEEXISTS.
        d.overwrite = true;
        TTableLocation location = location_;
        location.inMemory = inMemory;
        TDataTable* made = nullptr;
        std::function<TDataTable*(const TTableFileTemplate*)> openTable;
        if (keptOpen) {
          openTable = [&](const TTableFileTemplate*) {
            return made = database.NewResultTable("plan", "");
          };
        }
        TDataTable* open = CreateTable(engine_, location, d, nullptr, openTable);
        // CreateTable returns the table that the callback supplied, or null when there was none.
        ASSERT_EQ(open, made);
        // For an enciphered table both pointers are null even when a callback was passed, which
        // means the callback was not called at all.
        ASSERT_EQ(open != nullptr, keptOpen && !c.encrypted);
        auto expectBytes = [&] {
          // The time of creation is enciphered with the rest of the header, so it cannot be
          // blanked in place and the bytes differ from run to run. Just the index and BLOB files
          // are compared for such a table.
          if (!c.encrypted) {
            EXPECT_EQ(fileDigest(engine_, "c:\\db\\plan.dat", inMemory, true), c.data);
          }
          EXPECT_EQ(fileDigest(engine_, "c:\\db\\plan.idx", inMemory, false), c.index);
          EXPECT_EQ(fileDigest(engine_, "c:\\db\\plan.blb", inMemory, false), c.blob);
        };
        // The files are closed already, so their bytes can be compared at once.
        if (open == nullptr) {
          expectBytes();
          continue;
        }
        EXPECT_TRUE(open->IsOpen());
        EXPECT_EQ(open->OpenCount(), 1);
        EXPECT_EQ(open->DataFile()->FieldNumberOfName("count"), 4);
        EXPECT_EQ(open->DataFile()->Header().blobFieldCount, 1);
        EXPECT_TRUE(open->DataFile()->VerifyHeader());
        EXPECT_TRUE(open->IndexFile()->VerifyHeader());
        EXPECT_EQ(open->IndexFile()->GetIndexDescriptor(1).name, "ByName");
        EXPECT_EQ(open->IndexFile()->GetIndexDescriptor(31).name, "Sys Text");
        database.CloseTable(*open);
        EXPECT_EQ(database.FindTable("plan"), nullptr);
        expectBytes();
      }
    }
  }
}

// A table made from the files of one made before to an equal definition has the same bytes, the
// same definition back and the same open state as one made anew; a definition that differs in
// anything gets files of its own.
TEST_F(TableCreationTest, TablesMadeFromTemplatesMatchTablesMadeAnew) {
  TDataDirectory& database = engine_.CreateSession().OpenDatabase("Plans", location_.directory);
  TTableLocation location = location_;
  location.inMemory = true;
  // The shapes differ from one another in at least one part of the definition, and each should get
  // a template of its own. The count at the end of the rounds depends on that, so a new shape must
  // not equal an existing one.
  struct TShape {
    const char* name;
    std::function<void(TTableDefinition&)> change;
  };
  const TShape shapes[] = {
      {"plan", [](TTableDefinition&) {}},
      {"longer name", [](TTableDefinition& d) { d.fields[0].size = 30; }},
      {"no BLOB",
       [](TTableDefinition& d) {
         // Removing Note moves Count from position 4 to 3, so it has to be renumbered. The full
         // text index goes because its field 3 would now be the Integer. ByName uses fields 1 and
         // 2 and is not affected.
         d.fields.erase(d.fields.begin() + 2);
         d.fields[2].number = 3;
         d.fullTextIndex = TIndexDescriptor();
       }},
      {"other index", [](TTableDefinition& d) { d.indexes[1] = index("ByDay", {2}); }},
      {"description", [](TTableDefinition& d) { d.description = "plans"; }},
      // The checks add the default primary index: the whole completed definition is copied.
      {"default primary index",
       [](TTableDefinition& d) {
         d.indexes.clear();
         d.fullTextIndex = TIndexDescriptor();
       }},
  };
  struct TMade {
    TTableDefinition definition;
    std::string data, index, blob;
    // What the open table holds: headers (the time stamp cleared), descriptors.
    std::vector<uint8_t> dataHeader, indexHeader, blobHeader;
    std::vector<TFieldDescriptor> fields;
    std::vector<TIndexDescriptor> slots;
  };
  // Made as a scratch table in memory, opened on its files; closed again once its bytes are read.
  auto make = [&](const TShape& shape, TTableFileTemplates* templates) {
    TTableDefinition d = plan();
    shape.change(d);
    d.scratch = true;
    // The files named plan stay behind after CloseTable, so each call replaces those of the one
    // before.
    d.overwrite = true;
    TDataTable* open = CreateTable(
        engine_, location, d, nullptr,
        [&](const TTableFileTemplate* shape) { return database.NewResultTable("plan", "", shape); },
        templates);
    EXPECT_NE(open, nullptr);
    // The fatal ASSERT macros need a function that returns void, and this lambda returns a TMade.
    // The check is therefore an EXPECT followed by an early return of an empty result.
    if (open == nullptr) return TMade{};
    EXPECT_EQ(open->OpenCount(), 1);
    EXPECT_TRUE(open->HasWritten());
    EXPECT_TRUE(open->DataFile()->VerifyHeader());
    EXPECT_TRUE(open->IndexFile()->VerifyHeader());
    EXPECT_EQ(open->DataFile()->Header().fieldCount, d.fields.size());
    // GetFieldDescriptor takes the 1-based number while the vector counts from 0, so number 2 and
    // fields[1] are the same field.
    EXPECT_EQ(open->DataFile()->GetFieldDescriptor(2).name, d.fields[1].name);
    // The shape with just the default primary index has no entry 1 to compare.
    if (d.indexes.size() > 1)
      EXPECT_EQ(open->IndexFile()->GetIndexDescriptor(1).name, d.indexes[1].name);
    TMade made{d, fileDigest(engine_, "c:\\db\\plan.dat", true, true),
               fileDigest(engine_, "c:\\db\\plan.idx", true, false),
               fileDigest(engine_, "c:\\db\\plan.blb", true, false)};
    TDataHeader dataHeader = open->DataFile()->Header();
    EXPECT_NEAR(dataHeader.lastUpdate, TDataFile::HeaderTimeNow(), 1.0 / 24);
    // The stamp is compared with the clock first and then cleared in this copy: two tables made
    // one after the other would otherwise differ in it alone.
    dataHeader.lastUpdate = 0;
    made.dataHeader.resize(kDataHeaderSize);
    EncodeDataHeader(dataHeader, made.dataHeader.data());
    made.indexHeader.resize(kIndexHeaderSize);
    EncodeIndexHeader(open->IndexFile()->Header(), made.indexHeader.data());
    // Without a BLOB field there is no BLOB file. The header bytes then stay empty in both results
    // and still compare equal.
    if (open->HasBlobs()) {
      made.blobHeader.resize(kBlobHeaderSize);
      EncodeBlobHeader(open->BlobFile()->Header(), made.blobHeader.data());
    }
    made.fields = open->DataFile()->FieldDescriptors();
    // Slot 2 is unused in these shapes. Comparing it as well shows that a copied table does not
    // bring anything extra in a free slot.
    for (int slot : {0, 1, 2, kFullTextIndexSlot})
      made.slots.push_back(open->IndexFile()->GetIndexDescriptor(slot));
    database.CloseTable(*open);
    return made;
  };
  TTableFileTemplates templates;
  // In the first round the collection starts without the shape, so that table is made anew and
  // stored as a template. In the second round the template is found and its files are copied.
  for (int round = 0; round < 2; ++round) {
    for (const TShape& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + (round == 0 ? ", first" : ", again"));
      // make closes its table before it returns, so the second call can use the same name.
      const TMade anew = make(shape, nullptr);
      const TMade templated = make(shape, &templates);
      EXPECT_EQ(templated.definition, anew.definition);
      EXPECT_EQ(templated.data, anew.data);
      EXPECT_EQ(templated.index, anew.index);
      EXPECT_EQ(templated.blob, anew.blob);
      EXPECT_EQ(templated.dataHeader, anew.dataHeader);
      EXPECT_EQ(templated.indexHeader, anew.indexHeader);
      EXPECT_EQ(templated.blobHeader, anew.blobHeader);
      EXPECT_EQ(templated.fields, anew.fields);
      EXPECT_EQ(templated.slots, anew.slots);
    }
  }
  // The second round added nothing, and no two shapes shared a template.
  EXPECT_EQ(templates.Count(), std::size(shapes));

  // The time stamp of the data header is that of the new table, not the template's.
  TTableDefinition given = plan();
  given.scratch = true;
  given.overwrite = true;
  // Templates are looked up without a table name, because one template serves tables of any name.
  // The digest of the engine signature is part of the lookup too.
  given.tableName.clear();
  std::shared_ptr<const TTableFileTemplate> found =
      templates.Find(given, engine_.EngineSignatureDigest());
  ASSERT_NE(found, nullptr);
  // The stored template is const and shared, so the stamp is altered in a copy that goes into a
  // collection of its own.
  auto stale = std::make_shared<TTableFileTemplate>(*found);
  ASSERT_GE(stale->data.parts.at(0).bytes.size(), kDataHeaderTimeOffset + 8);
  // With a stamp of 0 in the template, a table that merely copied the header would show 0, far
  // from the present time, and the check below would fail.
  std::fill_n(stale->data.parts[0].bytes.begin() + kDataHeaderTimeOffset, 8, 0);
  TTableFileTemplates staleTemplates;
  staleTemplates.Add(stale);
  TTableDefinition d = given;
  d.tableName = "plan";
  TDataTable* open = CreateTable(
      engine_, location, d, nullptr,
      [&](const TTableFileTemplate* shape) { return database.NewResultTable("plan", "", shape); },
      &staleTemplates);
  ASSERT_NE(open, nullptr);
  EXPECT_NEAR(open->DataFile()->Header().lastUpdate, TDataFile::HeaderTimeNow(), 1.0 / 24);
  database.CloseTable(*open);
}

// A result table made from a template and dropped as it closes is kept by its database with its
// files hidden: no name, listing or byte count of the memory registry shows them. The next table
// of that template takes it under its own name and holds exactly what a table made anew holds,
// whatever the kept one had written; a table of another template or made under other engine
// settings leaves it kept; dropping the retained tables lets its files go.
TEST_F(TableCreationTest, AKeptResultTableComesBackAsANewTableOfItsTemplate) {
  TDataDirectory& database = engine_.CreateSession().OpenDatabase("Plans", location_.directory);
  TTableLocation location = location_;
  location.inMemory = true;
  TTableFileTemplates templates;
  // The description is part of the definition, so a different one asks for a different template.
  // Passing null for the templates makes the table anew.
  auto create = [&](const std::string& name, TTableFileTemplates* with, const char* description) {
    TTableDefinition d = plan();
    d.tableName = name;
    d.description = description;
    d.scratch = true;
    d.overwrite = true;
    TDataTable* open = CreateTable(
        engine_, location, d, nullptr,
        [&](const TTableFileTemplate* shape) { return database.NewResultTable(name, "", shape); },
        with);
    EXPECT_NE(open, nullptr);
    return open;
  };
  struct TState {
    std::string data, index, blob;
    std::vector<uint8_t> dataHeader, indexHeader, blobHeader;
    std::vector<TFieldDescriptor> fields;
    std::vector<TIndexDescriptor> slots;
    bool operator==(const TState&) const = default;
  };
  // Collects all that is visible of an open table, so that one comparison with the state of a
  // fresh table covers files, headers and descriptors. The time stamp is left out in both the
  // digest and the header.
  auto stateOf = [&](TDataTable& table) {
    TState state{openFileDigest(*table.DataFile(), true), openFileDigest(*table.IndexFile(), false),
                 openFileDigest(*table.BlobFile(), false)};
    EXPECT_EQ(state.data.substr(0, 5), "3584:");
    TDataHeader header = table.DataFile()->Header();
    header.lastUpdate = 0;
    state.dataHeader.resize(kDataHeaderSize);
    EncodeDataHeader(header, state.dataHeader.data());
    state.indexHeader.resize(kIndexHeaderSize);
    EncodeIndexHeader(table.IndexFile()->Header(), state.indexHeader.data());
    state.blobHeader.resize(kBlobHeaderSize);
    EncodeBlobHeader(table.BlobFile()->Header(), state.blobHeader.data());
    state.fields = table.DataFile()->FieldDescriptors();
    for (int slot : {0, 1, 2, kFullTextIndexSlot})
      state.slots.push_back(table.IndexFile()->GetIndexDescriptor(slot));
    EXPECT_EQ(table.OpenCount(), 1);
    EXPECT_TRUE(table.HasWritten());
    EXPECT_TRUE(table.DataFile()->VerifyHeader());
    EXPECT_TRUE(table.IndexFile()->VerifyHeader());
    return state;
  };
  // The reference is made without templates and then deleted, so that neither the table nor its
  // files count in the byte total taken next.
  TDataTable* fresh = create("fresh", nullptr, "");
  const TState anew = stateOf(*fresh);
  database.CloseTable(*fresh);
  database.DeleteTable("fresh");
  TFileRegistry& registry = engine_.FileRegistry(true);
  const int64_t held = registry.BytesHeld();

  // Used as a result is: bytes written past the template's end and where it leaves a hole; or
  // only read.
  auto useAndDrop = [&](TDataTable& table, bool write) {
    const std::vector<uint8_t> junk(5000, 0xEE);
    if (write) {
      // The data file grows by 5,000 bytes at its end and the BLOB file from byte 512, where its
      // created content ends. The index file is overwritten inside, from 3000 to 7999. A reused
      // table thus has to be both shortened and restored.
      table.DataFile()->WriteBufferAt(table.DataFile()->Size(), junk.data(), 5000);
      table.IndexFile()->WriteBufferAt(3000, junk.data(), 5000);
      table.BlobFile()->WriteBufferAt(512, junk.data(), 5000);
    }
    // This must be set before the table is closed. It is what turns the closing into a drop, and
    // so lets the database keep the table.
    table.SetDropFilesAtClose(true);
    database.CloseTable(table);
  };
  TDataTable* first = create("r1", &templates, "");
  ASSERT_NE(first, nullptr);
  // No template exists yet, so this table is the one the template is taken from; it too must equal
  // the reference.
  EXPECT_EQ(stateOf(*first), anew);
  useAndDrop(*first, true);
  EXPECT_TRUE(database.HasKeptResultTable());
  EXPECT_EQ(database.FindTable("r1"), nullptr);
  EXPECT_FALSE(database.TableExists("r1"));
  EXPECT_EQ(database.GetTableNames(), std::vector<std::string>{});
  // The hidden files are not counted, although the registry still retains three of them: data,
  // index and BLOB.
  EXPECT_EQ(registry.BytesHeld(), held);
  EXPECT_EQ(registry.RetainedCount(), 3u);

  // r2 takes over a table that was written to, r1 gets a name that was used before, and r5 follows
  // another one that was written to.
  for (const char* name : {"r2", "r1", "r5"}) {
    SCOPED_TRACE(name);
    TDataTable* again = create(name, &templates, "");
    ASSERT_NE(again, nullptr);
    // Taking the kept table empties its place until this one is dropped in turn.
    EXPECT_FALSE(database.HasKeptResultTable());
    EXPECT_EQ(again->TableName(), name);
    EXPECT_EQ(stateOf(*again), anew);
    // r2 is only read, so r1 after it covers the case where the kept table had nothing to undo.
    useAndDrop(*again, std::string(name) != "r2");
    EXPECT_TRUE(database.HasKeptResultTable());
  }

  // Another definition, or the same under changed engine settings, is made anew beside it.
  TDataTable* other = create("r3", &templates, "other");
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(database.HasKeptResultTable());
  // Closed without SetDropFilesAtClose, so it does not take the place of the kept table, and its
  // files have to be deleted by name.
  database.CloseTable(*other);
  database.DeleteTable("r3");
  // Changes a setting after the template and the kept table were made. The next table must not use
  // either, yet it ends up with the same state, since the setting does not alter what is written.
  engine_.Settings().MaxTableDataBufferCount = 100;
  TDataTable* changed = create("r4", &templates, "");
  ASSERT_NE(changed, nullptr);
  EXPECT_TRUE(database.HasKeptResultTable());
  EXPECT_EQ(stateOf(*changed), anew);
  database.CloseTable(*changed);
  database.DeleteTable("r4");

  database.DropRetainedTables();
  EXPECT_FALSE(database.HasKeptResultTable());
  EXPECT_EQ(registry.RetainedCount(), 0u);
  // No file is left in the memory registry, so the tables deleted by name above are gone as well.
  EXPECT_EQ(registry.Count(), 0u);
}

TEST_F(TableCreationTest, GuardsRunFirst) {
  // Records the order of the calls, and refuses in RequireExclusive when told to, so that the test
  // can see where CreateTable stops.
  struct Guards : ITableMaintenanceGuards {
    std::vector<std::string> calls;
    bool exclusive = true;
    void CommitPendingTransaction() override { calls.push_back("commit"); }
    void RequireExclusive() override {
      calls.push_back("exclusive");
      RaiseUnlessExclusive(exclusive, TDefinitionNames{"plan", "Plans"});
    }
    void RequireWritable() override { calls.push_back("writable"); }
    void RequireClosed() override { calls.push_back("closed"); }
  } guards;
  guards.exclusive = false;
  TTableDefinition d = plan();
  EXPECT_EQ(RaisedError([&] { CreateTable(engine_, location_, d, &guards); }).errorCode,
            KURA_NEEDEXCLACCESS);
  // The pending transaction is committed before exclusive use is asked for. The error then ends
  // the creation, so the last two guards are not reached and no file exists yet.
  EXPECT_EQ(guards.calls, (std::vector<std::string>{"commit", "exclusive"}));
  EXPECT_FALSE(exists("plan.dat"));
  // The refusal above hides the other two guards, so the helpers that raise their errors are
  // called directly.
  EXPECT_EQ(RaisedError([] { RaiseIfReadOnly(true, {}); }).errorCode, KURA_OSEACCES);
  EXPECT_EQ(RaisedError([] { RaiseIfTableOpen(true, {}); }).errorCode, KURA_TABLEOPEN);
}

}  // namespace

// The data file keeps the field list of its cursors for the next cursor. Descriptors copied from
// a file template are taken as unchanged without a comparison only until something may change
// them: a cursor opened after a change sees the changed descriptors, however the change was made.
TEST_F(TableCreationTest, ACursorSeesDescriptorsChangedAfterATemplateCopy) {
  TDataDirectory& database = engine_.CreateSession().OpenDatabase("Plans", location_.directory);
  TTableLocation location = location_;
  location.inMemory = true;
  TTableFileTemplates templates;
  auto create = [&] {
    TTableDefinition d = plan();
    d.tableName = "r";
    d.scratch = true;
    d.overwrite = true;
    TDataTable* open = CreateTable(
        engine_, location, d, nullptr,
        [&](const TTableFileTemplate* shape) { return database.NewResultTable("r", "", shape); },
        &templates);
    EXPECT_NE(open, nullptr);
    return open;
  };
  // The name is returned by value, so it stays valid after the cursor's field values are
  // destroyed.
  auto firstCursorField = [&](TDataTable& table) {
    TFieldValues values(*table.DataFile(), TDefinitionNames{"r", "Plans"}, location.directory);
    return values.CursorFields().front().name;
  };
  auto drop = [&](TDataTable& table) {
    table.SetDropFilesAtClose(true);
    database.CloseTable(table);
  };
  const struct {
    const char* how;
    // UpdateFieldDescriptor is told of the change. The other two hand out a reference, and the
    // data file cannot see what is written through it, so handing it out must already count as a
    // possible change.
    std::function<void(TDataFile&)> change;
  } changes[] = {
      {"UpdateFieldDescriptor",
       [](TDataFile& data) {
         TFieldDescriptor d = data.FieldDescriptors().front();
         d.name = "Renamed";
         data.UpdateFieldDescriptor(1, d);
       }},
      {"GetFieldDescriptor", [](TDataFile& data) { data.GetFieldDescriptor(1).name = "Renamed"; }},
      {"FieldsForRepair", [](TDataFile& data) { data.FieldsForRepair().front().name = "Renamed"; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.how);
    // Made from the template (the kept table taken again) and opened by a cursor, until the data
    // file keeps the field list under the template's mark.
    for (int round = 0; round < 3; ++round) {
      TDataTable* table = create();
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(firstCursorField(*table), "Name");
      drop(*table);
      EXPECT_TRUE(database.HasKeptResultTable());
    }
    TDataTable* table = create();
    ASSERT_NE(table, nullptr);
    // The change comes after the field list was kept and before the next cursor. A list reused
    // without a comparison would still give Name.
    c.change(*table->DataFile());
    EXPECT_EQ(firstCursorField(*table), "Renamed");
    // The table is kept with its renamed field, and the next way of changing starts from it.
    drop(*table);
  }
  database.DropRetainedTables();
}

}  // namespace kura
