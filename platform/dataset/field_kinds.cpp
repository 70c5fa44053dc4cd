/*
 * Gives each field type its class and converts values between a Variant and the bytes exchanged
 * with the dataset. Reading goes from GetData into a buffer and on to a Variant; writing converts
 * the value, fills a buffer and calls SetData. BCD, date and time fields pass nativeFormat false
 * and let the dataset convert. BLOB fields move their contents through the dataset's BLOB calls
 * and streams instead. NewFieldOfType chooses the class for a type, and the registered BCD codec
 * is kept here as one shared object.
 */
#include "platform/dataset/field_kinds.h"

#include <cstring>
#include <limits>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/framework_texts.h"
#include "platform/dataset/memory_stream.h"

namespace kura {

namespace {

TBcdCodec& codecSlot() {
  // Built at the first call, so a codec can be registered from another file's static initializer,
  // whatever order these run in.
  static TBcdCodec codec;
  return codec;
}

// The longest prefix of text of at most size bytes that ends on a character boundary.
std::string cutAtCharacter(const std::string& text, size_t size) {
  if (text.size() <= size) return text;
  // text[end] is the first byte to drop; while it is a UTF-8 continuation byte the cut moves back.
  // For "aé", bytes 61 C3 A9, and size 2, A9 moves the cut to 1, C3 stops it there, and "a" is
  // returned.
  size_t end = size;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

void RegisterBcdCodec(const TBcdCodec& codec) { codecSlot() = codec; }
const TBcdCodec& BcdCodec() { return codecSlot(); }

// ---- text ----

TStringField::TStringField(TComponent* owner, TFieldType dataType) : TField(owner, dataType) {
  SetSize(20);
}

Variant TStringField::GetAsVariant() const {
  // The extra zero byte ends the text even when the dataset fills all DataSize bytes. The text
  // stops at the first zero byte.
  std::vector<char> buffer(DataSize() + 1, '\0');
  if (!GetData(buffer.data())) return Variant::Null();
  return Variant(std::string(buffer.data()));
}

void TStringField::SetVarValue(const Variant& value) {
  // A text that is too long is shortened without an error; Size counts bytes, not characters. The
  // copy below needs DataSize to be at least Size.
  const std::string text = cutAtCharacter(value.AsString(), static_cast<size_t>(Size()));
  std::vector<char> buffer(DataSize(), '\0');
  std::memcpy(buffer.data(), text.data(), text.size());
  SetData(buffer.data());
}

TGuidField::TGuidField(TComponent* owner) : TStringField(owner, ftGuid) { SetSize(38); }

// ---- integers ----

TIntegerKindField::TIntegerKindField(TComponent* owner, TFieldType dataType, size_t width,
                                     int64_t low, int64_t high)
    : TField(owner, dataType), width_(width), low_(low), high_(high) {}

Variant TIntegerKindField::GetAsVariant() const {
  // Eight bytes hold the widest kind. The type decides how they are read: bytes FF FF are -1 for
  // ftSmallint and 65535 for ftWord. The default covers ftInteger and ftAutoInc.
  uint8_t buffer[8] = {};
  if (!GetData(buffer)) return Variant::Null();
  switch (DataType()) {
    case ftSmallint: {
      int16_t v;
      std::memcpy(&v, buffer, sizeof v);
      return Variant(v);
    }
    case ftWord: {
      uint16_t v;
      std::memcpy(&v, buffer, sizeof v);
      return Variant(v);
    }
    case ftLargeint: {
      int64_t v;
      std::memcpy(&v, buffer, sizeof v);
      return Variant(v);
    }
    default: {
      int32_t v;
      std::memcpy(&v, buffer, sizeof v);
      return Variant(v);
    }
  }
}

void TIntegerKindField::SetVarValue(const Variant& value) {
  // A text must be a whole number; other kinds convert (fractions round).
  const int64_t number = value.IsText() ? TextToInt64(value.AsString()) : value.AsInt64();
  // Checked before the value is narrowed: 70000 in a Smallint field would otherwise be stored as
  // 4464.
  if (number < low_ || number > high_) RaiseValueError(std::to_string(number));
  uint8_t buffer[8] = {};
  switch (width_) {
    case 2: {
      if (DataType() == ftWord) {
        const uint16_t v = static_cast<uint16_t>(number);
        std::memcpy(buffer, &v, sizeof v);
      } else {
        const int16_t v = static_cast<int16_t>(number);
        std::memcpy(buffer, &v, sizeof v);
      }
      break;
    }
    case 4: {
      const int32_t v = static_cast<int32_t>(number);
      std::memcpy(buffer, &v, sizeof v);
      break;
    }
    default:
      std::memcpy(buffer, &number, sizeof number);
      break;
  }
  SetData(buffer);
}

TSmallintField::TSmallintField(TComponent* owner)
    : TIntegerKindField(owner, ftSmallint, 2, -32768, 32767) {}
TWordField::TWordField(TComponent* owner) : TIntegerKindField(owner, ftWord, 2, 0, 65535) {}
TIntegerField::TIntegerField(TComponent* owner, TFieldType dataType)
    : TIntegerKindField(owner, dataType, 4, std::numeric_limits<int32_t>::min(),
                        std::numeric_limits<int32_t>::max()) {}
TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner, ftAutoInc) {}
TLargeintField::TLargeintField(TComponent* owner)
    : TIntegerKindField(owner, ftLargeint, 8, std::numeric_limits<int64_t>::min(),
                        std::numeric_limits<int64_t>::max()) {}

// ---- Boolean, floats, BCD ----

TBooleanField::TBooleanField(TComponent* owner) : TField(owner, ftBoolean) {}

Variant TBooleanField::GetAsVariant() const {
  int16_t v = 0;
  if (!GetData(&v)) return Variant::Null();
  // Any nonzero number counts as True, for example -1, while SetVarValue writes 1.
  return Variant(v != 0);
}

void TBooleanField::SetVarValue(const Variant& value) {
  const int16_t v = (value.IsText() ? TextToBoolean(value.AsString()) : value.AsBoolean()) ? 1 : 0;
  SetData(&v);
}

TFloatField::TFloatField(TComponent* owner, TFieldType dataType) : TField(owner, dataType) {}

Variant TFloatField::GetAsVariant() const {
  double v = 0;
  if (!GetData(&v)) return Variant::Null();
  return Variant(v);
}

void TFloatField::SetVarValue(const Variant& value) {
  const double v = value.AsFloat();
  SetData(&v);
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {}

Variant TCurrencyField::GetAsVariant() const {
  double v = 0;
  if (!GetData(&v)) return Variant::Null();
  return Variant::FromCurrency(FloatToCurrency(v));
}

TBCDField::TBCDField(TComponent* owner) : TField(owner, ftBCD) { SetSize(4); }

Variant TBCDField::GetAsVariant() const {
  TCurrency v = 0;
  // False asks the dataset for a TCurrency; with the native form, v would receive BCD bytes.
  // SetVarValue has to pass the same flag.
  if (!GetData(&v, false)) return Variant::Null();
  return Variant::FromCurrency(v);
}

void TBCDField::SetVarValue(const Variant& value) {
  const TCurrency v = value.AsCurrency();
  SetData(&v, false);
}

// ---- dates and times ----

TDateTimeField::TDateTimeField(TComponent* owner, TFieldType dataType) : TField(owner, dataType) {}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime v = 0;
  // With false the dataset hands over a TDateTime for dates and times alike, so day numbers and
  // milliseconds need no handling here.
  if (!GetData(&v, false)) return Variant::Null();
  return Variant::FromDateTime(v);
}

void TDateTimeField::SetVarValue(const Variant& value) {
  const TDateTime v = value.AsDateTime();
  SetData(&v, false);
}

std::string TDateTimeField::TextOfValue(const Variant& value) const {
  // The value 1.5 gives "1899/12/31" for ftDate, "12:00:00" for ftTime and "1899/12/31 12:00:00"
  // otherwise.
  switch (DataType()) {
    case ftDate:
      return DateToText(value.AsDateTime());
    case ftTime:
      return TimeToText(value.AsDateTime());
    default:
      return DateTimeToText(value.AsDateTime());
  }
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}

// ---- bytes ----

TBytesField::TBytesField(TComponent* owner, TFieldType dataType) : TField(owner, dataType) {
  SetSize(16);
}

size_t TBytesField::DataSize() const {
  // An ftVarBytes value starts with two bytes holding its length, so Size 16 takes 18 bytes.
  return static_cast<size_t>(Size()) + (DataType() == ftVarBytes ? 2 : 0);
}

Variant TBytesField::GetAsVariant() const {
  std::vector<uint8_t> buffer(DataSize(), 0);
  if (!GetData(buffer.data())) return Variant::Null();
  // ftBytes has no stored length, so the whole Size comes back: three bytes set in a field of 16
  // are read as 16, because SetVarValue pads with zeros.
  if (DataType() != ftVarBytes) return Variant::FromBytes(buffer);
  uint16_t length;
  std::memcpy(&length, buffer.data(), sizeof length);
  // Limits a stored length to the buffer: with Size 16 a prefix of 500 reads 16 bytes, not past
  // the end.
  length = std::min<uint16_t>(length, static_cast<uint16_t>(Size()));
  return Variant::FromBytes(std::string(buffer.begin() + 2, buffer.begin() + 2 + length));
}

void TBytesField::SetVarValue(const Variant& value) {
  const std::string bytes = value.AsBytes();
  // Unlike a text, bytes that are too long are refused, not cut. This also keeps the copy below
  // inside the buffer.
  if (bytes.size() > static_cast<size_t>(Size())) RaiseValueError(bytes);
  std::vector<uint8_t> buffer(DataSize(), 0);
  size_t at = 0;
  if (DataType() == ftVarBytes) {
    const uint16_t length = static_cast<uint16_t>(bytes.size());
    std::memcpy(buffer.data(), &length, sizeof length);
    at = 2;
  }
  std::memcpy(buffer.data() + at, bytes.data(), bytes.size());
  SetData(buffer.data());
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBytesField(owner, ftVarBytes) {}

// ---- BLOBs ----

TBlobField::TBlobField(TComponent* owner, TFieldType dataType) : TField(owner, dataType) {}

std::string TBlobField::AsBytes() const {
  if (IsNull()) return std::string();
  std::vector<uint8_t> buffer;
  const size_t size = DataSet()->GetBlobFieldData(FieldNo(), buffer);
  return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
}

Variant TBlobField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant::FromBytes(AsBytes());
}

Variant TMemoField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  // The bytes become text as they are, with no conversion of the encoding.
  return Variant(AsBytes());
}

void TBlobField::writeAll(const std::string& bytes) {
  if (DataSet() == nullptr) DatabaseErrorFmt(SFieldNoDataSet, {DisplayName()});
  // The contents go through a stream from the dataset, not through SetData. An empty value still
  // opens it for writing but writes nothing.
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
  if (stream == nullptr) throw EInvalidCast();
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), bytes.size());
}

void TBlobField::SetVarValue(const Variant& value) { writeAll(value.AsBytes()); }

void TBlobField::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.ReadBuffer(bytes.data(), bytes.size());
  writeAll(bytes);
}

void TBlobField::SaveToStream(TStream& stream) const {
  const std::string bytes = AsBytes();
  stream.WriteBuffer(bytes.data(), bytes.size());
}

int64_t TBlobField::BlobSize() const {
  // Answers 0 without a dataset, where AsBytes raises. The size comes from a read stream, so the
  // contents are not copied into a string here.
  if (DataSet() == nullptr) return 0;
  std::unique_ptr<TStream> stream =
      DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return stream == nullptr ? 0 : stream->Size();
}

TMemoField::TMemoField(TComponent* owner, TFieldType dataType) : TBlobField(owner, dataType) {}
TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}

// Types that share a class pass their own type on, so DataType still tells them apart. ftOraClob
// is among the BLOB types, so its value reads as bytes, unlike that of ftMemo. nullptr means the
// type has no class, such as ftTimeStamp or ftFMTBcd, and the caller has to test for it.
std::unique_ptr<TField> NewFieldOfType(TFieldType dataType, TComponent* owner) {
  switch (dataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return std::make_unique<TStringField>(owner, dataType);
    case ftGuid:
      return std::make_unique<TGuidField>(owner);
    case ftSmallint:
      return std::make_unique<TSmallintField>(owner);
    case ftWord:
      return std::make_unique<TWordField>(owner);
    case ftInteger:
      return std::make_unique<TIntegerField>(owner);
    case ftAutoInc:
      return std::make_unique<TAutoIncField>(owner);
    case ftLargeint:
      return std::make_unique<TLargeintField>(owner);
    case ftBoolean:
      return std::make_unique<TBooleanField>(owner);
    case ftFloat:
      return std::make_unique<TFloatField>(owner);
    case ftCurrency:
      return std::make_unique<TCurrencyField>(owner);
    case ftBCD:
      return std::make_unique<TBCDField>(owner);
    case ftDate:
      return std::make_unique<TDateField>(owner);
    case ftTime:
      return std::make_unique<TTimeField>(owner);
    case ftDateTime:
      return std::make_unique<TDateTimeField>(owner);
    case ftBytes:
      return std::make_unique<TBytesField>(owner);
    case ftVarBytes:
      return std::make_unique<TVarBytesField>(owner);
    case ftMemo:
    case ftFmtMemo:
      return std::make_unique<TMemoField>(owner, dataType);
    case ftGraphic:
      return std::make_unique<TGraphicField>(owner);
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      return std::make_unique<TBlobField>(owner, dataType);
    default:
      return nullptr;
  }
}

}  // namespace kura
