// The engine form of parameters: descriptors and one value buffer, each parameter a slot of a
// not-null byte and its value in the engine's native form (a BLOB: its 32-bit length and a native
// pointer to its bytes).
#include <cstring>
#include <functional>

#include "engine/components/kura_field_types.h"
#include "engine/components/kura_params.h"
#include "engine/library/bcd.h"
#include "engine/library/little_endian.h"
#include "engine/library/utf8_chars.h"
#include "platform/dataset/component.h"
#include "platform/dataset/framework_texts.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

namespace {

constexpr size_t kMaxParamNameBytes = 60;
// The largest total that keeps each slot's offset and size within the 16-bit fields of its
// descriptor.
constexpr size_t kMaxValueBufferBytes = 0xFFFF;

bool isTextType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString;
}

// A range test, so it relies on the BLOB types standing together in TFieldType; a type inserted
// between these two would be sent as a BLOB.
bool isBlobParamType(TFieldType type) { return type >= ftBlob && type <= ftTypedBinary; }

// What one parameter becomes: engine type, subtype and slot size (without the flag byte).
struct SlotPlan {
  TEngineFieldType engine;
  uint32_t size = 0;
  // Set for a long text too, so writeValue has to look at this flag before it looks at the field
  // type.
  bool blob = false;
  std::string text;  // the text or bytes of a text, byte or BLOB value
};

// Decides form and size without writing anything. A NULL keeps the text empty, so a NULL string of
// any kind plans one byte for its terminator, while a NULL of a BLOB type still plans the whole
// BLOB slot.
SlotPlan planSlot(const TKuraParam& param, const TComponent* owner) {
  const TFieldType type = param.DataType();
  SlotPlan plan;
  const bool null = param.IsNull();
  if (isTextType(type) || type == ftGuid || isBlobParamType(type) || type == ftBytes ||
      type == ftVarBytes) {
    if (!null) plan.text = param.Value().AsBytes();
  }
  // A text over the string limit changes form and travels as a memo BLOB. GUID and byte values
  // have no such way out and stay in the buffer at any length.
  if ((isTextType(type) && plan.text.size() > kMaxStringParamBytes) || isBlobParamType(type)) {
    plan.blob = true;
    plan.engine = EngineTypeFromFieldType(type);
    plan.engine.type = edtBlob;
    // Needed because the translation of a text type gives a string subtype, which would not mark
    // the BLOB as text.
    if (isTextType(type)) plan.engine.subType = estMemo;
    plan.size = kBlobParamSlotSize;
    return plan;
  }
  // Each size must equal what writeValue stores for the same type, such as 2 for a Boolean written
  // by EncodeFixed16. With a smaller one the next slot would overwrite the value's tail, and the
  // last slot would pass the end of the buffer.
  switch (type) {
    case ftUnknown:
      DatabaseErrorFmt(SUnknownFieldType, {param.Name()}, owner);
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      plan.size = 2;
      break;
    case ftInteger:
    case ftDate:
    case ftTime:
    case ftAutoInc:
      plan.size = 4;
      break;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftLargeint:
      plan.size = 8;
      break;
    case ftBCD:
      plan.size = BcdSize;
      break;
    case ftBytes:
    case ftVarBytes:
      // A value that is not a byte array goes out with zero bytes; the slot is then only its flag
      // byte.
      if (param.Value().VarType() != varBytes) plan.text.clear();
      plan.size = static_cast<uint32_t>(plan.text.size());
      break;
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      // One more byte for the terminating zero. The size is taken before trailing blanks are cut:
      // "ab" with two blanks plans 5 bytes, of which writeValue fills 3 and leaves 2 at zero.
      plan.size = static_cast<uint32_t>(plan.text.size() + 1);
      break;
    default:
      DatabaseErrorFmt(SUnsupportedFieldType, {param.Name()}, owner);
  }
  plan.engine = EngineTypeFromFieldType(type);
  return plan;
}

// Writes the value of param into slot (after the flag byte); answers whether it is not null.
bool writeValue(const TKuraParam& param, const SlotPlan& plan, uint8_t* value,
                std::vector<std::unique_ptr<std::string>>& blobs) {
  // Nothing is written for a NULL; the value bytes keep the zeros the buffer was filled with.
  if (param.IsNull()) return false;
  if (plan.blob) {
    // The slot holds the address of these bytes, so they need a place that doesn't move. Each
    // string has its own heap object: when blobs grows, the pointers move but the strings stay,
    // short ones included. The plan's text would not do, as it ends with BuildValueBuffer.
    auto copy = std::make_unique<std::string>(plan.text);
    EncodeFixed32(value, static_cast<uint32_t>(copy->size()));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(copy->data());
    // Copies the pointer itself, not the bytes it points to. memcpy is used because a slot can
    // start at any offset, so the address may not be aligned for a pointer.
    std::memcpy(value + 4, &bytes, sizeof bytes);
    blobs.push_back(std::move(copy));
    return true;
  }
  const Variant& v = param.Value();
  switch (param.DataType()) {
    case ftSmallint:
      // Stored as its 16-bit pattern: -1 becomes 0xFFFF, which readSlotValue turns back into -1
      // through int16_t.
      EncodeFixed16(value, static_cast<uint16_t>(int16_t(v.AsInteger())));
      break;
    case ftWord:
      EncodeFixed16(value, static_cast<uint16_t>(v.AsInteger()));
      break;
    case ftBoolean:
      EncodeFixed16(value, v.AsBoolean() ? 1 : 0);
      break;
    case ftInteger:
    case ftAutoInc:
      EncodeFixed32(value, static_cast<uint32_t>(v.AsInteger()));
      break;
    case ftLargeint:
      EncodeFixed64(value, static_cast<uint64_t>(v.AsInt64()));
      break;
    case ftFloat:
    case ftCurrency:
      EncodeDouble(value, v.AsFloat());
      break;
    case ftBCD:
      // The 4 decimals are the same number that BuildValueBuffer puts into the descriptor; the two
      // must change together.
      CurrencyToBcd(4, value, v.AsCurrency());
      break;
    case ftDate:
      EncodeFixed32(value, static_cast<uint32_t>(DateTimeToDayNumber(v.AsDateTime())));
      break;
    case ftTime:
      EncodeFixed32(value, static_cast<uint32_t>(DateTimeToMSecsOfDay(v.AsDateTime())));
      break;
    case ftDateTime:
      EncodeDouble(value, DateTimeToTimestamp(v.AsDateTime()));
      break;
    case ftBytes:
    case ftVarBytes:
      std::memcpy(value, plan.text.data(), plan.text.size());
      break;
    default: {
      // Texts: trailing blanks go, except for fixed characters; an empty text is NULL.
      std::string_view text = plan.text;
      // Blank means any byte up to 32, so trailing tabs and line breaks go as well. The unsigned
      // cast keeps UTF-8 bytes from 128 on out of the test where char is signed. Long texts sent
      // as BLOBs left this function earlier and keep their blanks.
      if (plan.engine.subType != estFixedChar) {
        while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ') text.remove_suffix(1);
      }
      std::memcpy(value, text.data(), text.size());
      value[text.size()] = 0;
      // A string of blanks only thus arrives as NULL, while the same value as ftFixedChar keeps
      // its blanks and is not NULL.
      return !text.empty();
    }
  }
  return true;
}

}  // namespace

// Works in two passes: the first plans each slot, the second lays them out and writes them. The
// buffer holds raw addresses of the strings in result.blobs, so it can be used only as long as
// those strings live.
TParamValueBuffer TKuraParams::BuildValueBuffer() const {
  if (Count() > kMaxStatementParams) {
    DatabaseErrorFmt("A statement may have at most %s parameters, not %s",
                     {std::to_string(kMaxStatementParams), std::to_string(Count())},
                     ownerComponent_);
  }
  // Every size first: a type error of any parameter stops before anything is built.
  std::vector<SlotPlan> plans;
  plans.reserve(Count());
  size_t total = 0;
  for (size_t i = 0; i < Count(); ++i) {
    plans.push_back(planSlot(*Items(i), ownerComponent_));
    // The extra byte is the not-null flag. An integer and the text "ab" take (4 + 1) + (3 + 1) = 9
    // bytes, with slots at offsets 0 and 5.
    total += plans.back().size + 1;
  }
  if (total > kMaxValueBufferBytes) {
    DatabaseErrorFmt("The parameter values take %s bytes, more than the 65535 a statement takes",
                     {std::to_string(total)}, ownerComponent_);
  }

  TParamValueBuffer result;
  result.count = static_cast<int32_t>(Count());
  // The zeros matter: writeValue leaves the bytes of NULLs and of cut texts untouched.
  result.buffer.assign(total, 0);
  result.descriptors.resize(Count());
  size_t offset = 0;
  for (size_t i = 0; i < Count(); ++i) {
    const TKuraParam& param = *Items(i);
    const SlotPlan& plan = plans[i];
    TFieldDescriptor& d = result.descriptors[i];
    d.number = static_cast<int16_t>(i + 1);
    // Only the descriptor's copy of the name is cut; the parameter keeps its full name.
    d.name = param.Name().substr(0, Utf8CutLength(param.Name(), kMaxParamNameBytes));
    d.type = plan.engine.type;
    d.subType = plan.engine.subType;
    // Counts the value without the flag byte, which readers have to add themselves, as
    // LoadFromEngine does.
    d.physicalSize = static_cast<uint16_t>(plan.size);
    if (d.type == edtString || d.type == edtBytes || d.type == edtVarBytes) d.size = d.physicalSize;
    if (d.type == edtBcd) d.decimals = 4;
    d.offset = static_cast<uint16_t>(offset);
    uint8_t* slot = result.buffer.data() + offset;
    // The flag follows from the written value and not from IsNull alone, since a text can turn out
    // empty after its blanks are cut.
    slot[0] = writeValue(param, plan, slot + 1, result.blobs) ? 1 : 0;
    // Must advance by the same amount that was added to total, or the last slots would miss the
    // end of the buffer.
    offset += plan.size + 1;
  }
  return result;
}

namespace {

// The value of a slot whose flag is set, read by type from its native form; blobBytes reads the
// bytes of a BLOB slot.
Variant readSlotValue(TFieldType type, const std::string& name, const uint8_t* value, size_t size,
                      const std::function<std::string(const uint8_t*)>& blobBytes,
                      const TComponent* owner) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid: {
      const char* chars = reinterpret_cast<const char*>(value);
      // Ends at the terminating zero or at the slot size, whichever comes first, so a text that
      // fills its slot needs no terminator.
      return Variant(std::string(chars, strnlen(chars, size)));
    }
    case ftWord:
      return Variant(DecodeFixed16(value));
    case ftSmallint:
      // The cast restores the sign: 0xFFFF reads as -1 here and as 65535 for ftWord.
      return Variant(static_cast<int16_t>(DecodeFixed16(value)));
    case ftInteger:
    case ftAutoInc:
      return Variant(static_cast<int32_t>(DecodeFixed32(value)));
    case ftLargeint:
      return Variant(static_cast<int64_t>(DecodeFixed64(value)));
    case ftTime:
      return Variant::FromDateTime(
          MSecsOfDayToDateTime(static_cast<int32_t>(DecodeFixed32(value))));
    case ftDate:
      return Variant::FromDateTime(DayNumberToDateTime(static_cast<int32_t>(DecodeFixed32(value))));
    case ftDateTime:
      return Variant::FromDateTime(TimestampToDateTime(DecodeDouble(value)));
    // A BCD beyond the currency range raises the conversion error.
    case ftBCD:
      return Variant::FromCurrency(BcdToCurrency(value));
    case ftCurrency:
      return Variant::FromCurrency(Variant(DecodeDouble(value)).AsCurrency());
    case ftFloat:
      return Variant(DecodeDouble(value));
    case ftBoolean:
      return Variant(DecodeFixed16(value) != 0);
    case ftMemo:
    case ftFmtMemo:
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      // Long texts sent as BLOBs come back by this way too, because an edtBlob slot never
      // translates to a text type.
      return Variant(blobBytes(value));
    case ftUnknown:
      DatabaseErrorFmt(SUnknownFieldType, {name}, owner);
    default:
      DatabaseErrorFmt(SUnsupportedFieldType, {name}, owner);
  }
}

}  // namespace

// Replaces the list with what the descriptors and slots hold, in the layout BuildValueBuffer
// writes. An error midway is passed on, and the parameters added up to then stay in the list.
void TKuraParams::LoadFromEngine(int32_t count, const TFieldDescriptor* descriptors,
                                 const uint8_t* buffer, size_t bufferSize) {
  const auto blobBytes = [](const uint8_t* value) {
    const uint32_t length = DecodeFixed32(value);
    const uint8_t* bytes = nullptr;
    std::memcpy(&bytes, value + 4, sizeof bytes);
    // An empty BLOB may come with a null pointer; neither case touches the address. Otherwise the
    // bytes are copied, so they have to live only during this call.
    if (length == 0 || bytes == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes), length);
  };
  BeginUpdate();
  try {
    Clear();
    for (int32_t i = 0; i < count; ++i) {
      const TFieldDescriptor& d = descriptors[i];
      TKuraParam* param = AddParam();
      param->name_ = d.name;
      param->dataType_ = FieldTypeFromEngineType(d.type, d.subType);
      // A BLOB slot has the fixed size of its length and pointer, whatever size the descriptor
      // gives.
      const size_t size = d.type == edtBlob ? kBlobParamSlotSize : d.physicalSize;
      // Done in size_t so that the sum can't wrap at 16 bits, and before the flag byte is read. A
      // slot at offset 5 with 4 value bytes needs a buffer of at least 10.
      if (size_t{d.offset} + 1 + size > bufferSize) {
        DatabaseErrorFmt("The value of parameter '%s' lies outside its buffer", {d.name},
                         ownerComponent_);
      }
      const uint8_t* slot = buffer + d.offset;
      if (slot[0] == 0) {
        param->Clear();
        continue;
      }
      param->value_ =
          readSlotValue(param->dataType_, d.name, slot + 1, size, blobBytes, ownerComponent_);
      // Set only once the value has been read, so a conversion that raises does not mark the
      // parameter as bound.
      param->null_ = false;
      param->bound_ = true;
    }
  } catch (...) {
    // Each BeginUpdate needs its EndUpdate on the error path as well, or the collection would stay
    // in its update state.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Loads the arguments of a custom function call. Unlike LoadFromEngine it gets encoded descriptors
// and BLOBs that lie inside the record, and no buffer size, so the caller must pass a record that
// holds every slot and BLOB the descriptors name.
void TKuraParams::LoadFromCustomCall(int32_t count, const uint8_t* const* descriptors,
                                     const uint8_t* record) {
  // A BLOB or long text argument: its length and the offset of its bytes in the record.
  const auto blobBytes = [record](const uint8_t* value) {
    const uint32_t length = DecodeFixed32(value);
    // Counted from the start of the record, not from the slot: length 10 at offset 200 means bytes
    // 200 to 209.
    const uint32_t at = DecodeFixed32(value + 4);
    return std::string(reinterpret_cast<const char*>(record + at), length);
  };
  BeginUpdate();
  try {
    Clear();
    for (int32_t i = 0; i < count; ++i) {
      TFieldDescriptor d;
      DecodeFieldDescriptor(descriptors[i], TDescriptorForm::Wire, d);
      TKuraParam* param = AddParam();
      param->name_ = d.name;
      param->dataType_ = FieldTypeFromEngineType(d.type, d.subType);
      const uint8_t* slot = record + d.offset;
      if (slot[0] == 0) {
        param->Clear();
        continue;
      }
      // The physical size limits text values only; the other types read their fixed width, and a
      // BLOB brings its own length.
      param->value_ = readSlotValue(param->dataType_, d.name, slot + 1, d.physicalSize, blobBytes,
                                    ownerComponent_);
      param->null_ = false;
      param->bound_ = true;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

}  // namespace kura
