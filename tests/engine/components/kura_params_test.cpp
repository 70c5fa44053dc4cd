/*
 * Tests the parameter list TKuraParams from marker to engine form and back. Items come from
 * ParseSQL, CreateParam or AddParam and get type and value from setters, dataset fields or string
 * lists. BuildValueBuffer then turns the list into descriptors, one buffer of slots and separate
 * blobs, and LoadFromEngine rebuilds a list from the descriptors and the buffer. A slot is one
 * flag byte, 0 for NULL and 1 for a value, followed by the value, and its descriptor gives the
 * offset. The limits on types, count and size are tested by the exceptions they raise.
 */
#include "engine/components/kura_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/library/bcd.h"
#include "engine/library/little_endian.h"
#include "platform/dataset/string_list.h"
#include "platform/dataset/sys_exceptions.h"
#include "tests/platform/dataset/memory_dataset.h"
#include "tests/support/error_code_of.h"

namespace kura {
namespace {

using kiwa_test::MessageOf;

// Names match without regard to case, so :x and :X are two items with one value, though each keeps
// its own spelling. The colon inside '10:30' makes no item.
TEST(KuraParams, ParseSQLCreatesOneItemPerMarkerSharingOneValue) {
  TKuraParams params;
  size_t position = 1;
  int line = 1, column = 1, statementLine = 0, statementColumn = 0;
  const std::string text =
      params.ParseSQL("SELECT * FROM t WHERE a = :x OR b = :X AND c = '10:30' AND d = :[my name]",
                      position, true, line, column, statementLine, statementColumn);
  EXPECT_EQ(text, "SELECT * FROM t WHERE a = ? OR b = ? AND c = '10:30' AND d = ?");
  ASSERT_EQ(params.Count(), 3u);
  EXPECT_EQ(params.Items(1)->Name(), "X");
  EXPECT_EQ(params.Items(2)->Name(), "my name");
  params.Items(0)->SetAsInteger(7);
  EXPECT_EQ(params.Items(1)->AsInteger(), 7);
  EXPECT_EQ(params.Items(1)->DataType(), ftInteger);
  EXPECT_TRUE(params.Items(2)->IsNull());
  EXPECT_EQ(params.ParamByName("MY NAME"), params.Items(2));
  EXPECT_EQ(MessageOf([&] { params.ParamByName("none"); }), "パラメータ 'none' が見つかりません");
  // At run time a new type clears the value.
  params.Items(0)->SetDataType(ftString);
  // The type was changed through item 0 and the value is gone in item 1 too, as both share it.
  EXPECT_TRUE(params.Items(1)->IsNull());
}

TEST(KuraParams, ValuesTypesAndCopies) {
  TKuraParams params;
  TKuraParam* p = params.AddParam();
  p->SetName("p");
  EXPECT_TRUE(p->IsNull());
  EXPECT_FALSE(p->Bound());
  // A parameter without a type takes it from the value: an int16_t gives ftSmallint.
  p->SetValue(Variant(int16_t(3)));
  EXPECT_EQ(p->DataType(), ftSmallint);
  EXPECT_TRUE(p->Bound());
  // Going back to ftUnknown lets the next value choose the type again, here ftLargeint for an
  // int64_t.
  p->SetDataType(ftUnknown);
  p->SetValue(Variant(int64_t(3)));
  EXPECT_EQ(p->DataType(), ftLargeint);
  p->SetAsBoolean(true);
  EXPECT_EQ(p->AsString(), "True");
  p->SetValue(Variant::Null());
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(p->AsInteger(), 0);

  TKuraParams other;
  TKuraParam* q = other.AddParam();
  q->SetName("P");
  q->SetAsString("text");
  // AssignValues pairs items by name without regard to case, so "p" receives the value of "P" and
  // also takes over that spelling. The values are copies: changing q afterwards makes the lists
  // differ.
  params.AssignValues(other);
  EXPECT_EQ(p->AsString(), "text");
  EXPECT_EQ(p->Name(), "P");
  EXPECT_TRUE(params.IsEqual(other));
  q->SetAsString("else");
  EXPECT_FALSE(params.IsEqual(other));
}

TEST(KuraParams, AssignsFromAndToFieldsAndStringLists) {
  TOwned<testing::TMemoryDataSet> data(new testing::TMemoryDataSet(
      nullptr, {{"Title", ftString, 20}, {"Count", ftInteger}, {"Rate", ftFloat}}));
  data->AddStored({Variant("予定"), Variant::Null(), Variant(2.5)});
  data->Open();

  TKuraParams params;
  TKuraParam* p = params.CreateParam(ftBoolean, "old");
  // Assigning a field replaces name, type and value together, so nothing of the Boolean "old"
  // remains.
  p->Assign(*data->FieldByName("Title"));
  EXPECT_EQ(p->Name(), "Title");
  EXPECT_EQ(p->DataType(), ftString);
  EXPECT_EQ(p->AsString(), "予定");
  EXPECT_TRUE(p->Bound());
  // A null field clears the value but counts as bound.
  TKuraParam* count = params.AddParam();
  // The item is given a string first so that the null field has both a value and a type to
  // replace.
  count->SetAsString("x");
  count->Assign(*data->FieldByName("Count"));
  EXPECT_EQ(count->DataType(), ftInteger);
  EXPECT_TRUE(count->IsNull());
  EXPECT_TRUE(count->Bound());
  TKuraParam* rate = params.AddParam();
  rate->Assign(*data->FieldByName("Rate"));
  EXPECT_EQ(rate->DataType(), ftFloat);
  EXPECT_EQ(rate->AsFloat(), 2.5);

  TStringList lines("一行目\n二行目");
  TKuraParam* memo = params.AddParam();
  memo->Assign(lines);
  EXPECT_EQ(memo->DataType(), ftMemo);
  // Each line ends in CR LF, the last one included, whatever line break the list was built from.
  EXPECT_EQ(memo->AsString(), "一行目\r\n二行目\r\n");

  // To a field: the value, a null parameter clears it.
  data->Edit();
  data->FieldByName("Count")->Assign(*rate);  // 2.5 rounds to even
  EXPECT_EQ(data->FieldByName("Count")->AsInteger(), 2);
  data->FieldByName("Title")->Assign(*count);
  EXPECT_TRUE(data->FieldByName("Title")->IsNull());
  // Cancel drops the edit, so the stored record keeps its title and its null count.
  data->Cancel();

  // A copy of the whole list keeps each item, also two of one name.
  params.CreateParam(ftString, "Title");
  TKuraParams copy;
  copy.Assign(params);
  EXPECT_TRUE(copy.IsEqual(params));
  // The item created last is also named Title but has no value; item 0 keeps its text, so equal
  // names alone do not join two items here.
  EXPECT_EQ(copy.Items(0)->AsString(), "予定");
}

// The slot of parameter i of built.
const uint8_t* slotOf(const TParamValueBuffer& built, size_t i) {
  // The pointer leads into built.buffer and is valid only while built lives. Byte 0 is the NULL
  // flag and the value starts at byte 1.
  return built.buffer.data() + built.descriptors[i].offset;
}

TEST(KuraParams, BuildValueBufferWritesTheEngineForm) {
  TKuraParams params;
  params.CreateParam(ftString, "blank")->SetAsString("   ");
  params.CreateParam(ftString, "trail")->SetAsString("ab  ");
  params.CreateParam(ftFixedChar, "fixed")->SetValue(Variant("ab  "));
  // 512 bytes is the longest text that stays in a string slot, which then takes 513 bytes with its
  // terminator. One byte more moves the text to a blob.
  params.CreateParam(ftString, "s512")->SetAsString(std::string(512, 'x'));
  params.CreateParam(ftString, "s600")->SetAsString(std::string(600, 'y'));
  params.CreateParam(ftInteger, "null");
  params.CreateParam(ftBCD, "bcd")->SetAsBCD(123456);  // 12.3456
  params.CreateParam(ftBoolean, "bool")->SetAsBoolean(true);
  params.CreateParam(ftBlob, "blob")->SetAsBlob(std::string("\0\1\2", 3));
  // 512 bytes of UTF-8 (171 characters of three bytes, minus one byte) stay a string.
  std::string kana;
  for (int i = 0; i < 170; ++i) kana += "あ";
  // The limit counts bytes, not characters: 170 characters of three bytes make 510, so "ab"
  // reaches 512 exactly, while one more あ makes 513.
  params.CreateParam(ftString, "kana")->SetAsString(kana + "ab");
  params.CreateParam(ftString, "kana2")->SetAsString(kana + "あ");  // 513 bytes

  const TParamValueBuffer built = params.BuildValueBuffer();
  ASSERT_EQ(built.count, 11);
  const auto& d = built.descriptors;
  EXPECT_EQ(d[0].number, 1);
  EXPECT_EQ(d[0].name, "blank");
  EXPECT_EQ(slotOf(built, 0)[0], 0);  // all blanks: NULL
  EXPECT_EQ(slotOf(built, 1)[0], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(slotOf(built, 1) + 1), "ab");
  EXPECT_EQ(d[2].subType, 31);
  // A fixed-length value keeps its trailing blanks, unlike the string "trail" above, which was cut
  // to "ab".
  EXPECT_STREQ(reinterpret_cast<const char*>(slotOf(built, 2) + 1), "ab  ");
  EXPECT_EQ(d[3].type, 1);
  EXPECT_EQ(d[3].physicalSize, 513);
  EXPECT_EQ(d[4].type, 3);
  EXPECT_EQ(d[4].subType, 22);
  // The slot of a long text holds its length right after the flag; the text itself is in
  // built.blobs.
  EXPECT_EQ(DecodeFixed32(slotOf(built, 4) + 1), 600u);
  EXPECT_EQ(slotOf(built, 5)[0], 0);
  // A NULL still takes the full slot of its type, so the offsets of later parameters do not depend
  // on which values are null.
  EXPECT_EQ(d[5].physicalSize, 4);
  EXPECT_EQ(d[6].decimals, 4);
  EXPECT_EQ(BcdToCurrency(slotOf(built, 6) + 1), 123456);
  EXPECT_EQ(DecodeFixed16(slotOf(built, 7) + 1), 1);
  EXPECT_EQ(d[8].subType, 0);
  EXPECT_EQ(built.blobs.size(), 3u);  // the long text, the BLOB, the long kana
  // Blobs are numbered by themselves and not by parameter: the ninth parameter owns the second
  // blob, since "s600" took the first.
  EXPECT_EQ(*built.blobs[1], std::string("\0\1\2", 3));
  EXPECT_EQ(d[9].type, 1);
  EXPECT_EQ(d[9].physicalSize, 513);
  EXPECT_EQ(d[10].type, 3);
  // The slots follow one another.
  EXPECT_EQ(d[1].offset, d[0].offset + d[0].physicalSize + 1);
  // The last slot takes 13 bytes, one for the flag and 12 for the reference to its long text.
  EXPECT_EQ(built.buffer.size(), d[10].offset + 13u);

  // Read back.
  TKuraParams loaded;
  // The blobs are not passed, so the long values are found through their slots and built has to
  // stay alive during the call.
  loaded.LoadFromEngine(built.count, built.descriptors.data(), built.buffer.data(),
                        built.buffer.size());
  EXPECT_TRUE(loaded.Items(0)->IsNull());
  EXPECT_EQ(loaded.Items(1)->AsString(), "ab");
  EXPECT_EQ(loaded.Items(2)->DataType(), ftFixedChar);
  // The trip changes some items: "s600" left as a string and returns as a memo, because the
  // descriptor records the form that was sent.
  EXPECT_EQ(loaded.Items(4)->DataType(), ftMemo);
  EXPECT_EQ(loaded.Items(4)->AsString(), std::string(600, 'y'));
  EXPECT_TRUE(loaded.Items(5)->IsNull());
  EXPECT_EQ(loaded.Items(6)->AsCurrency(), 123456);
  EXPECT_TRUE(loaded.Items(7)->AsBoolean());
  EXPECT_EQ(loaded.Items(8)->Value().AsBytes(), std::string("\0\1\2", 3));
}

TEST(KuraParams, BuildValueBufferRefusesBeforeBuilding) {
  TKuraParams params;
  params.CreateParam(ftInteger, "ok")->SetAsInteger(1);
  params.AddParam()->SetName("untyped");
  EXPECT_EQ(MessageOf([&] { params.BuildValueBuffer(); }), "項目 'untyped' の型がわかりません");
  // The same item gets a type that is known but not supported, which raises a different message
  // from a missing type.
  params.Items(1)->SetDataType(ftADT);
  EXPECT_EQ(MessageOf([&] { params.BuildValueBuffer(); }),
            "項目 'untyped' はサポートされていない種類です。");

  TKuraParams many;
  for (int i = 0; i < 1024; ++i) many.CreateParam(ftInteger, "p" + std::to_string(i));
  EXPECT_THROW(many.BuildValueBuffer(), EDatabaseError);
  // Indexes count from 0, so this removes the last of 1024 items; 1023 is the largest count
  // accepted.
  many.Delete(1023);
  EXPECT_NO_THROW(many.BuildValueBuffer());

  // Slots beyond 16-bit offsets.
  TKuraParams wide;
  for (int i = 0; i < 140; ++i)
    wide.CreateParam(ftString, "t" + std::to_string(i))->SetAsString(std::string(500, 'z'));
  // 140 texts of 500 bytes need at least 70000 bytes, more than the 65535 that a 16-bit offset can
  // reach.
  EXPECT_THROW(wide.BuildValueBuffer(), EDatabaseError);
}

TEST(KuraParams, LoadFromEngineRaisesForABcdBeyondTheCurrencyRange) {
  std::vector<uint8_t> buffer(1 + BcdSize, 0);
  buffer[0] = 1;
  // 32 digits of 9 with 0 decimals.
  buffer[1] = 32;
  buffer[2] = 0;
  // The 16 bytes hold two decimal digits each, which gives the 32 digits announced in byte 1.
  for (int i = 0; i < 16; ++i) buffer[3 + i] = 0x99;
  TFieldDescriptor d = NewFieldDescriptor(1, "big", edtBcd);
  d.physicalSize = BcdSize;
  TKuraParams params;
  EXPECT_THROW(params.LoadFromEngine(1, &d, buffer.data(), buffer.size()), EConvertError);
  // A slot outside the buffer.
  d.offset = 10;
  // The buffer has room for exactly one slot at offset 0. From offset 10 the slot would end 10
  // bytes past the buffer, and this raises EDatabaseError instead of the conversion error above.
  EXPECT_THROW(params.LoadFromEngine(1, &d, buffer.data(), buffer.size()), EDatabaseError);
}

}  // namespace
}  // namespace kura
