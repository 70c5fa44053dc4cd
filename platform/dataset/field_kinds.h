// The field classes of each field type, with their native forms:
//   TStringField (ftString, ftFixedChar, ftWideString, ftGuid): Size + 1 bytes, zero-terminated
//     text; a longer text is cut to Size bytes at a character boundary.
//   TSmallintField int16, TWordField uint16, TIntegerField and TAutoIncField int32,
//   TLargeintField int64; a value outside the range raises.
//   TBooleanField: int16, 0 or 1.  TFloatField and TCurrencyField: double.
//   TBCDField: 34-byte BCD in the native form, currency in the field form (the codec is
//     registered by the layer that knows the BCD layout: RegisterBcdCodec).
//   TDateField: int32 day number; TTimeField: int32 milliseconds of the day; TDateTimeField:
//     double milliseconds (timestamp). Their field form is TDateTime.
//   TBytesField: Size bytes; TVarBytesField: a 16-bit length and up to Size bytes.
//   TBlobField (ftBlob and the other binary kinds), TMemoField (ftMemo, ftFmtMemo): no native
//     buffer; values travel through the dataset's BLOB streams.
#pragma once

#include <memory>
#include <string>

#include "platform/dataset/field.h"

namespace kura {

class TStream;

// Size of the native BCD form.
inline constexpr size_t BcdNativeSize = 34;

// Converters between the native BCD form and currency.
struct TBcdCodec {
  TCurrency (*toCurrency)(const uint8_t* bcd) = nullptr;
  void (*fromCurrency)(TCurrency value, uint8_t* bcd) = nullptr;  // writes BcdNativeSize bytes
};
// Registers the converters (once, at start-up, before any BCD field is used).
void RegisterBcdCodec(const TBcdCodec& codec);
const TBcdCodec& BcdCodec();

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner, TFieldType dataType = ftString);
  size_t DataSize() const override { return static_cast<size_t>(Size()) + 1; }
  bool FixedChar() const { return DataType() == ftFixedChar; }

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};

class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* owner);
};

// Integer kinds share one implementation: their native width and range.
class TIntegerKindField : public TField {
 public:
  TIntegerKindField(TComponent* owner, TFieldType dataType, size_t width, int64_t low,
                    int64_t high);
  size_t DataSize() const override { return width_; }

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;

 private:
  size_t width_;
  int64_t low_;
  int64_t high_;
};

class TSmallintField : public TIntegerKindField {
 public:
  explicit TSmallintField(TComponent* owner);
};
class TWordField : public TIntegerKindField {
 public:
  explicit TWordField(TComponent* owner);
};
class TIntegerField : public TIntegerKindField {
 public:
  explicit TIntegerField(TComponent* owner, TFieldType dataType = ftInteger);
};
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner);
};
class TLargeintField : public TIntegerKindField {
 public:
  explicit TLargeintField(TComponent* owner);
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner);
  size_t DataSize() const override { return 2; }

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};

class TFloatField : public TField {
 public:
  explicit TFloatField(TComponent* owner, TFieldType dataType = ftFloat);
  size_t DataSize() const override { return 8; }

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner);

 protected:
  Variant GetAsVariant() const override;
};

class TBCDField : public TField {
 public:
  explicit TBCDField(TComponent* owner);
  size_t DataSize() const override { return BcdNativeSize; }

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};

// Date, time and timestamp fields; their field form is TDateTime.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner, TFieldType dataType = ftDateTime);
  size_t DataSize() const override { return DataType() == ftDateTime ? 8 : 4; }

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  // A date field shows the date alone, a time field the time alone (also at midnight).
  std::string TextOfValue(const Variant& value) const override;
};
class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner);
};
class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner);
};

class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* owner, TFieldType dataType = ftBytes);
  size_t DataSize() const override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};
class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* owner);
};

class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner, TFieldType dataType = ftBlob);
  bool IsBlob() const override { return true; }
  // Set by the dataset's BLOB stream when it changed the value during the current edit.
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  // The whole value.
  std::string AsBytes() const;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  int64_t BlobSize() const;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  void writeAll(const std::string& bytes);

 private:
  bool modified_ = false;
};
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner, TFieldType dataType = ftMemo);

 protected:
  Variant GetAsVariant() const override;
};
class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner);
};

// A new field of the class that serves dataType, owned by owner; nullptr for a type no field
// class serves (cursors, objects, arrays, references, variants).
std::unique_ptr<TField> NewFieldOfType(TFieldType dataType, TComponent* owner);

}  // namespace kura
