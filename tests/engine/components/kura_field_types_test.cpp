/*
 * Pins down the conversions between engine codes and the types the components show: statement
 * kinds, field types in both directions, field sizes and whole field descriptors. Mostly these are
 * tables of input and expected output run through a loop, because the numbers themselves are the
 * contract. The two field type mappings are not exact inverses, so each direction has its own
 * table. The descriptor test at the end combines type, subtype and size rules in one result.
 */
#include "engine/components/kura_field_types.h"

#include <gtest/gtest.h>

#include "platform/dataset/sys_exceptions.h"

namespace kura {
namespace {

// The two enumerations are numbered differently, so a plain cast would give wrong types; the
// mapping has to be by meaning. Kinds outside the known range, such as 23 and 255, must give
// stUnknown instead of reading past a table.
TEST(SQLStatementTypeFromKind, MapsEveryKindAcrossTheDifferentOrders) {
  const struct {
    TStatementKind kind;
    TSQLStatementType type;
  } cases[] = {
      {skNone, stUnknown},
      {skSelect, stSelect},
      {skInsert, stInsert},
      {skUpdate, stUpdate},
      {skDelete, stDelete},
      {skCreateTable, stCreateTable},
      {skAlterTable, stAlterTable},
      {skEmptyTable, stEmptyTable},
      {skOptimizeTable, stOptimizeTable},
      {skExportTable, stExportTable},
      {skImportTable, stImportTable},
      {skVerifyTable, stVerifyTable},
      {skRepairTable, stRepairTable},
      {skUpgradeTable, stUpgradeTable},
      {skDropTable, stDropTable},
      {skRenameTable, stRenameTable},
      {skCreateIndex, stCreateIndex},
      {skDropIndex, stDropIndex},
      {skStartTransaction, stStartTransaction},
      {skRollback, stRollbackTransaction},
      {skCommit, stCommitTransaction},
      {skBackup, stBackup},
      {skRestore, stRestore},
      {23, stUnknown},
      {255, stUnknown},
  };
  // The numeric kind is printed on failure because the rows carry no names.
  for (const auto& c : cases) {
    EXPECT_EQ(SQLStatementTypeFromKind(c.kind), c.type) << int(c.kind);
  }
  // The published numbers.
  EXPECT_EQ(int(SQLStatementTypeFromKind(skCreateIndex)), 6);
  EXPECT_EQ(int(SQLStatementTypeFromKind(skDropIndex)), 15);
  EXPECT_EQ(int(SQLStatementTypeFromKind(skDropTable)), 16);
  EXPECT_EQ(int(stRestore), 22);
}

// The type is decided first and the subtype only refines some types. Subtype 29 turns type 6 into
// ftAutoInc, yet type 13 with the same subtype stays ftInteger. An unknown subtype falls back to
// the plain type, as 3 with 99 gives ftBlob, and an unknown type gives ftUnknown.
TEST(FieldTypeFromEngineType, FollowsTheTypeThenTheSubtype) {
  const struct {
    TEngineDataType type;
    TEngineSubType subType;
    TFieldType expected;
  } cases[] = {
      {0, 0, ftUnknown},   {1, 0, ftString},    {1, 31, ftFixedChar}, {1, 50, ftGuid},
      {1, 32, ftString},   {2, 0, ftDate},      {3, 0, ftBlob},       {3, 22, ftMemo},
      {3, 23, ftBlob},     {3, 24, ftMemo},     {3, 25, ftBlob},      {3, 26, ftGraphic},
      {3, 27, ftBlob},     {3, 32, ftBlob},     {3, 33, ftMemo},      {3, 34, ftBlob},
      {3, 36, ftBlob},     {3, 99, ftBlob},     {4, 0, ftBoolean},    {5, 0, ftSmallint},
      {6, 0, ftInteger},   {6, 29, ftAutoInc},  {7, 0, ftFloat},      {7, 21, ftCurrency},
      {8, 0, ftBCD},       {9, 0, ftBytes},     {9, 31, ftFixedChar}, {9, 50, ftGuid},
      {10, 0, ftTime},     {11, 0, ftDateTime}, {12, 0, ftWord},      {13, 0, ftInteger},
      {13, 29, ftInteger}, {14, 0, ftUnknown},  {15, 0, ftVarBytes},  {15, 50, ftGuid},
      {16, 0, ftUnknown},  {17, 0, ftUnknown},  {18, 0, ftLargeint},  {19, 0, ftLargeint},
      {20, 0, ftADT},      {21, 0, ftArray},    {22, 0, ftReference}, {23, 0, ftDataSet},
      {24, 0, ftUnknown},  {255, 0, ftUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldTypeFromEngineType(c.type, c.subType), c.expected)
        << int(c.type) << "/" << int(c.subType);
  }
}

// Several field types share one engine type, so a round trip can lose detail: ftWideString gives
// 1/0, which reads back as ftString, and ftFmtMemo gives 3/22, which reads back as ftMemo.
// ftCursor gives 17/0, which the other direction does not recognise. Types without an engine
// counterpart give 0/0.
TEST(EngineTypeFromFieldType, GivesTypeAndSubtype) {
  const struct {
    TFieldType fieldType;
    TEngineFieldType expected;
  } cases[] = {
      {ftUnknown, {0, 0}},     {ftString, {1, 0}},     {ftWideString, {1, 0}},
      {ftFixedChar, {1, 31}},  {ftGuid, {1, 50}},      {ftSmallint, {5, 0}},
      {ftInteger, {6, 0}},     {ftAutoInc, {6, 29}},   {ftWord, {12, 0}},
      {ftBoolean, {4, 0}},     {ftFloat, {7, 0}},      {ftCurrency, {7, 21}},
      {ftBCD, {8, 0}},         {ftDate, {2, 0}},       {ftTime, {10, 0}},
      {ftDateTime, {11, 0}},   {ftBytes, {9, 0}},      {ftVarBytes, {15, 0}},
      {ftBlob, {3, 0}},        {ftParadoxOle, {3, 0}}, {ftDBaseOle, {3, 0}},
      {ftTypedBinary, {3, 0}}, {ftOraBlob, {3, 0}},    {ftOraClob, {3, 0}},
      {ftMemo, {3, 22}},       {ftFmtMemo, {3, 22}},   {ftGraphic, {3, 26}},
      {ftCursor, {17, 0}},     {ftLargeint, {18, 0}},  {ftADT, {20, 0}},
      {ftArray, {21, 0}},      {ftReference, {22, 0}}, {ftDataSet, {23, 0}},
      {ftVariant, {0, 0}},     {ftInterface, {0, 0}},  {ftIDispatch, {0, 0}},
      {ftTimeStamp, {0, 0}},   {ftFMTBcd, {0, 0}},
  };
  for (const auto& c : cases) {
    const TEngineFieldType got = EngineTypeFromFieldType(c.fieldType);
    // Type and subtype are compared together, and the message prints both as numbers.
    EXPECT_EQ(got, c.expected) << int(c.fieldType) << " gave " << int(got.type) << "/"
                               << int(got.subType);
  }
}

TEST(FieldSizes, DefaultsAndTheSizeRule) {
  // Types with a variable length have a non-zero default; for fixed types and blobs the size is 0,
  // which is also the only size the rule below accepts for them.
  EXPECT_EQ(DefaultFieldSize(ftString), 20);
  EXPECT_EQ(DefaultFieldSize(ftFixedChar), 20);
  EXPECT_EQ(DefaultFieldSize(ftWideString), 20);
  EXPECT_EQ(DefaultFieldSize(ftBCD), 4);
  EXPECT_EQ(DefaultFieldSize(ftBytes), 16);
  EXPECT_EQ(DefaultFieldSize(ftVarBytes), 16);
  EXPECT_EQ(DefaultFieldSize(ftArray), 10);
  EXPECT_EQ(DefaultFieldSize(ftGuid), 38);
  EXPECT_EQ(DefaultFieldSize(ftInteger), 0);
  EXPECT_EQ(DefaultFieldSize(ftMemo), 0);

  // Text and byte types accept 1 to 512, BCD accepts 0 to 32, and the integer and memo rows accept
  // only 0. The check sees just the low 16 bits: 65546 counts as 10 and passes for a string, 65536
  // counts as 0 and passes for an integer, and -1 becomes 65535 and is refused.
  const struct {
    TFieldType type;
    int32_t size;
    bool accepted;
  } cases[] = {
      {ftString, 512, true},
      {ftString, 513, false},
      {ftString, 1, true},
      {ftString, 0, false},
      {ftFixedChar, 512, true},
      {ftGuid, 38, true},
      {ftVarBytes, 513, false},
      {ftBytes, 1, true},
      {ftWideString, 0, false},
      {ftBCD, 32, true},
      {ftBCD, 33, false},
      {ftBCD, 0, true},
      {ftInteger, 4, false},
      {ftInteger, 0, true},
      {ftMemo, 1, false},
      // Taken as 16 bits: 65536 + 10 counts as 10.
      {ftString, 65546, true},
      {ftInteger, 65536, true},
      {ftString, -1, false},
  };
  for (const auto& c : cases) {
    if (c.accepted) {
      EXPECT_NO_THROW(ValidateFieldSize(c.type, c.size)) << int(c.type) << " " << c.size;
    } else {
      // The message is compared too, since the definition classes report this same text when a
      // size is refused.
      try {
        ValidateFieldSize(c.type, c.size);
        ADD_FAILURE() << int(c.type) << " " << c.size << " accepted";
      } catch (const EDatabaseError& error) {
        EXPECT_STREQ(error.what(), "項目の大きさが不正です");
      }
    }
  }
}

TEST(GetFieldDescriptor, GivesTheDefinitionParts) {
  // The descriptor starts as a plain blob; the subtype set next is what makes the result
  // ftGraphic.
  TFieldDescriptor blob = NewFieldDescriptor(3, "Picture", edtBlob, 0);
  blob.subType = estGraphic;
  blob.compression = 6;
  TFieldDescription got = GetFieldDescriptor(blob);
  EXPECT_EQ(got.fieldNo, 3);
  EXPECT_EQ(got.name, "Picture");
  EXPECT_EQ(got.dataType, ftGraphic);
  EXPECT_EQ(got.size, 0);
  EXPECT_EQ(got.compression, 6);

  TFieldDescriptor text = NewFieldDescriptor(1, "Code", edtString, 10);
  text.subType = estFixedChar;
  // The descriptor holds this flag as a number, and the description gives it back as a boolean.
  text.required = 1;
  text.charCase = kCaseUpper;
  text.defaultText = "'A'";
  text.minimumText = "'0'";
  text.maximumText = "'Z'";
  text.description = "コード";
  got = GetFieldDescriptor(text);
  EXPECT_EQ(got.dataType, ftFixedChar);
  // For text the descriptor's length is passed on as the size, unlike the two numeric cases below.
  EXPECT_EQ(got.size, 10);
  EXPECT_TRUE(got.required);
  EXPECT_EQ(got.charCase, kCaseUpper);
  EXPECT_EQ(got.defaultValue, "'A'");
  EXPECT_EQ(got.minimum, "'0'");
  EXPECT_EQ(got.maximum, "'Z'");
  EXPECT_EQ(got.description, "コード");

  // For BCD the reported size is the number of decimals, not the length: 20 with 2 decimals gives
  // 2.
  TFieldDescriptor bcd = NewFieldDescriptor(2, "Amount", edtBcd, 20);
  bcd.decimals = 2;
  got = GetFieldDescriptor(bcd);
  EXPECT_EQ(got.dataType, ftBCD);
  EXPECT_EQ(got.size, 2);

  // The length of 7 is dropped because an integer has no size of its own; passing it on would give
  // a definition that ValidateFieldSize refuses.
  TFieldDescriptor integer = NewFieldDescriptor(4, "Count", edtInteger, 7);
  got = GetFieldDescriptor(integer);
  EXPECT_EQ(got.dataType, ftInteger);
  EXPECT_EQ(got.size, 0);
  EXPECT_FALSE(got.required);
}

}  // namespace
}  // namespace kura
