// TDataCursor: the items that hand a cursor the server made (a query's result) to the client: its
// handle with its name and flags, and its cursor field list with the expressions of computed
// fields.
#include <array>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/exp_stream.h"
#include "engine/library/exp_tree.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/remote_message.h"

namespace kura {

namespace {

// Packs and unpacks a cursor's handle and field list as message items, so a reader must take them
// in the order its writer puts them. An arriving field list is handled in two steps:
// ReadFieldDefinitions decodes it into descriptors and raw expression streams, then
// InstallFieldDefinitions turns the streams into trees held by computedFields_ and sets the
// cursor's fields. WriteFieldDefinitions goes the other way, from those fields and trees to the
// message.
constexpr uint16_t kMaxCursorFields = 1024;

[[noreturn]] void raiseShortItems() { EngineRaiseError(remote_error::kUncompress); }

}  // namespace

void TDataCursor::ReadCursorHandle(TRemoteMessage& message) {
  serverHandle_ = message.ReadUInt32();
  SetTableName(message.ReadString());
  exclusive_ = message.ReadBool();
  temporary_ = message.ReadBool();
  resultCursor_ = message.ReadBool();
  sourceCursor_ = message.ReadBool();
}

// The number comes from the caller, not from serverHandle_, which is where the reading side stores
// it.
void TDataCursor::WriteCursorHandle(TRemoteMessage& message, uint32_t handle) const {
  message.WriteUInt32(handle);
  message.WriteString(tableName_);
  message.WriteUInt8(exclusive_ ? 1 : 0);
  message.WriteUInt8(temporary_ ? 1 : 0);
  message.WriteUInt8(resultCursor_ ? 1 : 0);
  message.WriteUInt8(sourceCursor_ ? 1 : 0);
}

std::vector<TDataCursor::TRemoteField> TDataCursor::ReadFieldDefinitions(TRemoteMessage& message) {
  const uint16_t count = message.ReadUInt16();
  // Checked before the vector is sized, as a 16-bit count could ask for 65535 fields: 1024 passes,
  // 1025 raises.
  if (count > kMaxCursorFields) raiseShortItems();
  std::vector<TRemoteField> fields(count);
  std::array<uint8_t, kFieldDescriptorSize> bytes{};
  for (TRemoteField& field : fields) {
    // The buffer is shared by the loop, so a short item would leave the previous field's bytes in
    // its tail.
    if (message.ReadItem(bytes.data(), kFieldDescriptorSize) != kFieldDescriptorSize)
      raiseShortItems();
    DecodeFieldDescriptor(bytes.data(), TDescriptorForm::Wire, field.descriptor);
    if (field.descriptor.computed == 0) continue;
    const uint32_t size = message.ReadUInt32();
    field.expressionStream = message.ReadString();
    if (field.expressionStream.size() != size) raiseShortItems();
  }
  return fields;
}

void TDataCursor::InstallFieldDefinitions(const std::vector<TRemoteField>& fields,
                                          int64_t serverVersion) {
  // The expressions are checked against the table's own fields, which the open cursor knows.
  computedFields_.Install(*fieldValues_, definitionNames(), localeId_, this);
  std::vector<TFieldDescriptor> list;
  for (const TRemoteField& field : fields) {
    TFieldDescriptor d = field.descriptor;
    if (d.computed != 0) {
      TExpToken* loaded = nullptr;
      LoadExpression(reinterpret_cast<const uint8_t*>(field.expressionStream.data()),
                     field.expressionStream.size(), loaded);
      // LoadExpression hands back a bare pointer; from here the tree is owned, also when a later
      // call throws.
      TExpressionPtr tree(loaded);
      // Older servers number the token kinds differently, so they are converted before
      // AddExpression sees the tree.
      if (serverVersion <= OldKindNumberingVersion) DecodeTokenKinds(tree.get());
      // The streamed tree itself: its text would lose the grouping of the operators.
      d.expression = tree != nullptr ? computedFields_.AddExpression(*fieldValues_, d, *tree)
                                     : computedFields_.AddExpression(*fieldValues_, d, "");
    }
    list.push_back(std::move(d));
  }
  // Set last: an expression that raises in the loop leaves the cursor's field list as it was.
  SetCursorFields(std::move(list));
}

void TDataCursor::WriteFieldDefinitions(TRemoteMessage& message) {
  const std::vector<TFieldDescriptor>& fields = CursorFields();
  message.WriteUInt16(static_cast<uint16_t>(fields.size()));
  std::array<uint8_t, kFieldDescriptorSize> bytes{};
  std::vector<uint8_t> stream;
  for (const TFieldDescriptor& field : fields) {
    EncodeFieldDescriptor(field, TDescriptorForm::Wire, bytes.data());
    message.WriteItem(bytes.data(), kFieldDescriptorSize);
    if (field.computed == 0) continue;
    // The item is sent from the front of this reused vector, so nothing of the previous expression
    // may remain there.
    stream.clear();
    const TExpToken* tree = computedFields_.Expression(field.expression);
    const int32_t length = StreamExpression(const_cast<TExpToken*>(tree), stream);
    message.WriteUInt32(static_cast<uint32_t>(length));
    message.WriteItem(stream.data(), static_cast<uint32_t>(length));
  }
}

}  // namespace kura
