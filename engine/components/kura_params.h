// Parameters of SQL statements, custom functions and server procedures: TKuraParam, a named value
// with a framework field type, in TKuraParams.
//
// Value holder: the first parameter of a collection with a name (case ignored) holds the value and
// type of every parameter of that name, so a statement that uses one marker twice needs one
// assignment. Value, DataType and the typed accessors read and write through it.
//
// Engine form: BuildValueBuffer turns the parameters into the descriptors and value buffer that a
// statement's execution reads; LoadFromEngine reads them back.
//
// Cutting a script into statements and replacing parameter markers:
//   ParseSQL walks the text from a position to the end of one statement (";" or the end of the
//   text), copying it with every marker ":name", ':"name"' or ":[name]" replaced by "?", and
//   gives the marker names in text order. Quoted literals, "[...]" names and comments ("--" to the
//   end of the line, "/* ... */") are copied unchanged: markers inside them do not count. Line
//   breaks (LF, CR, CR LF) are counted so that errors of a later statement can name their place.
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/tables/field_descriptor.h"
#include "platform/dataset/collection.h"
#include "platform/dataset/date_time.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/variant.h"

namespace kura {

// One statement cut from a script.
struct TSQLStatementCut {
  // The statement with its markers replaced by "?", without its ";", with the blanks and comments
  // that follow the ";".
  std::string statementText;
  // The names of its markers in text order (repeated names repeat); a marker without a name is
  // replaced but not listed.
  std::vector<std::string> paramNames;
  // Where the statement starts: line and column as given on entry.
  int statementLine = 1;
  int statementColumn = 1;
};

// Cuts the statement that starts at position (1-based) of sql. On return position stands on the
// first byte after the statement's trailing blanks and comments (past the end of sql when the text
// is used up), and line and column (1-based, given on entry for the entry position) name where it
// stands: the column counts from the last line break passed, or, without one, from the entry
// column.
TSQLStatementCut ParseSQL(std::string_view sql, size_t& position, int& line, int& column);

class TKuraParams;
class TComponent;
class TField;

class TKuraParam : public TCollectionItem {
 public:
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);

  // Type and value, through the value holder.
  TFieldType DataType() const;
  // Stores the type and clears the value.
  void SetDataType(TFieldType type);
  const Variant& Value() const;
  // bound := not Empty; null := Empty or Null; an ftUnknown type is taken from the value's kind.
  void SetValue(const Variant& value);
  // Null, unbound; the type stays.
  void Clear();
  bool IsNull() const;
  bool Bound() const;
  void SetBound(bool bound);

  // Each setter first sets DataType to the type named, then the value. Getters give 0, false or
  // "" when IsNull.
  std::string AsString() const;
  void SetAsString(const std::string& value);
  void SetAsMemo(const std::string& value);
  // The bytes as a text.
  void SetAsBlob(const std::string& bytes);
  void SetAsSmallInt(int16_t value);
  void SetAsWord(uint16_t value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  double AsFloat() const;
  void SetAsFloat(double value);
  TCurrency AsCurrency() const;
  void SetAsCurrency(TCurrency value);
  void SetAsBCD(TCurrency value);
  TDateTime AsDateTime() const;
  // The same value as AsDateTime.
  TDateTime AsDate() const { return AsDateTime(); }
  TDateTime AsTime() const { return AsDateTime(); }
  void SetAsDate(TDateTime value);
  void SetAsTime(TDateTime value);
  void SetAsDateTime(TDateTime value);

  // From a TKuraParam: type, value (or cleared), bound state and name. From a field: its type (a
  // memo field of a size above kMaxStringParamBytes as ftString), its value (a null field
  // clears), bound, and the field's name. From a string list: its text as AsMemo.
  void Assign(const TPersistent& source) override;
  // The name, or the class name when it is empty.
  std::string DisplayName() const override;
  std::string ClassName() const override { return "TKuraParam"; }

 private:
  friend class TKuraParams;
  // The parameter that holds this one's value: the first of its collection with its name.
  TKuraParam& holder();
  const TKuraParam& holder() const;
  void setTypedValue(TFieldType type, const Variant& value);
  void assignField(const TField& field);
  // To a field: the field takes the value (a null parameter clears it).
  void AssignTo(TPersistent& dest) const override;

  std::string name_;
  Variant value_;
  bool null_ = true;
  TFieldType dataType_ = ftUnknown;
  bool bound_ = false;
};

// The engine form of a parameter collection. The BLOB copies that the BLOB slots point to belong
// to this object: keep it alive until the execution that reads the buffer has ended.
struct TParamValueBuffer {
  int32_t count = 0;
  std::vector<TFieldDescriptor> descriptors;
  std::vector<uint8_t> buffer;
  std::vector<std::unique_ptr<std::string>> blobs;
};

// The most parameters a statement may have: the server takes at most 1,024, and one more would
// not fit its count.
inline constexpr size_t kMaxStatementParams = 1023;
// The largest text that travels as a string; a longer one travels as a memo BLOB (bytes).
inline constexpr size_t kMaxStringParamBytes = 512;
// A BLOB slot after its flag byte: the 32-bit length and a native pointer to the bytes.
inline constexpr uint16_t kBlobParamSlotSize = 4 + sizeof(void*);

class TKuraParams : public TCollection {
 public:
  // owner: the component that made the list (named in its errors), may be nullptr.
  explicit TKuraParams(TComponent* owner = nullptr);

  TKuraParam* Items(size_t index) const {
    return static_cast<TKuraParam*>(TCollection::Items(index));
  }
  TKuraParam* AddParam() { return static_cast<TKuraParam*>(TCollection::Add()); }
  // A new parameter with a name and type.
  TKuraParam* CreateParam(TFieldType type, const std::string& name);

  // The first parameter of that name (case ignored), or nullptr.
  TKuraParam* FindParam(std::string_view name) const;
  // The same; none raises "パラメータ '%s' が見つかりません".
  TKuraParam* ParamByName(std::string_view name) const;
  // Each parameter of source hands its value to the first own parameter of the same name.
  void AssignValues(const TKuraParams& source);
  // Same count and, position by position, same value kind, value, name (with case), type, null
  // and bound state.
  bool IsEqual(const TKuraParams& other) const;

  // Cuts the statement at position as the free ParseSQL does; with doCreate the list is cleared
  // first and gets one parameter per named marker, in text order.
  std::string ParseSQL(std::string_view sql, size_t& position, bool doCreate, int& line,
                       int& column, int& statementLine, int& statementColumn);

  // The engine form of the parameters. Every size is found before anything is built: a parameter
  // without a type raises "項目 '%s' の型がわかりません", one of a type without an engine form
  // "項目 '%s' はサポートされていない種類です。"; more than kMaxStatementParams parameters, or a
  // buffer beyond 16-bit offsets, raise a database error.
  TParamValueBuffer BuildValueBuffer() const;
  // Clears the list and adds one parameter per descriptor, read from its slot of buffer (of
  // bufferSize bytes). A slot outside the buffer raises a database error.
  void LoadFromEngine(int32_t count, const TFieldDescriptor* descriptors, const uint8_t* buffer,
                      size_t bufferSize);

  // Clears the list and adds one parameter per argument of a custom-function call: descriptors
  // are count 768-byte wire-form field descriptors, record the argument record (per argument a
  // has-value byte and the value; a BLOB or long text as its length and the offset of its bytes
  // in the record). The record comes from the engine's evaluator and is trusted.
  void LoadFromCustomCall(int32_t count, const uint8_t* const* descriptors, const uint8_t* record);

  TPersistent* GetOwner() const override;

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TKuraParam>(); }

 private:
  TComponent* ownerComponent_;
};

}  // namespace kura
