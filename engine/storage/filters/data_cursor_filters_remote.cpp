// TDataCursor: the remote forms of the filter operations (the server's handlers are in
// server/filter_requests.cpp), and the check the server runs on a filter tree it receives.
#include <cstring>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_errors.h"
#include "engine/library/exp_operators.h"
#include "engine/library/exp_stream.h"
#include "engine/library/exp_verifier.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/field_types.h"
#include "engine/storage/remote/remote_codes.h"

namespace kura {

namespace {

// Server versions before this one expect a zero byte before the estimate flag.
constexpr int64_t kFilterFlagsVersion = 41100;
// Server versions from this one send the filter time after an activation.
constexpr int64_t kFilterTimeVersion = 40600;

}  // namespace

// Sends the filter in one of two layouts, with or without a streamed expression. Both replies
// begin with the handle kept in filter.ServerHandle, the number by which filterRequestRemote can
// name the filter later.
void TDataCursor::addFilterRemote(TFilter& filter) {
  const int64_t version = GetServerVersion();
  runRemote([&] {
    TRemoteMessage& request = GetSession().Request();
    if (filter.IsCallback) {
      BeginRequest(REQUEST_ADDCALLBACKFILTER);
      request.WriteUInt32(serverHandle_);
      request.WriteUInt8(filter.ApplyAfterOthers ? 1 : 0);
      // The server reads the fields by position, so the extra byte must match its version: 41099
      // gets a zero and then the flag, 41100 gets the flag alone. A version of 0 also gets the
      // flag alone.
      if (version > 0 && version < kFilterFlagsVersion) request.WriteUInt8(0);
      request.WriteUInt8(filter.EstimateCosts ? 1 : 0);
      Exchange();
      filter.ServerHandle = GetSession().GetReplyBuffer().ReadUInt32();
      return;
    }
    // Must come before StreamExpression, so that the stream carries the kind numbers an old server
    // reads. Unlike the flag test below, this bound includes the named version itself.
    if (version > 0 && version <= OldKindNumberingVersion)
      EncodeTokenKinds(filter.Expression.get());
    std::vector<uint8_t> stream;
    const int32_t length = StreamExpression(filter.Expression.get(), stream);
    BeginRequest(REQUEST_ADDEXPRFILTER);
    request.WriteUInt32(serverHandle_);
    request.WriteUInt32(static_cast<uint32_t>(length));
    request.WriteItem(stream.data(), static_cast<uint32_t>(length));
    request.WriteUInt8(filter.OwnsExpression ? 1 : 0);
    request.WriteUInt8(filter.ApplyAfterOthers ? 1 : 0);
    if (version > 0 && version < kFilterFlagsVersion) request.WriteUInt8(0);
    request.WriteUInt8(filter.EstimateCosts ? 1 : 0);
    Exchange();
    TRemoteMessage& reply = GetSession().GetReplyBuffer();
    // The reply is read in sequence: four bytes of handle, then one byte of level. Only the
    // expression form returns a level.
    filter.ServerHandle = reply.ReadUInt32();
    filter.OptimizeLevel = reply.ReadUInt8();
  });
}

void TDataCursor::filterRequestRemote(uint16_t code, uint32_t serverHandle) {
  runRemote([&] {
    BeginPositionedRequest(code);
    GetSession().Request().WriteUInt32(serverHandle);
    Exchange();
    // The eight bytes of the time stand before the cursor state in the reply. Leaving them unread,
    // or reading them from a server that sends none, would make ReadCursorState start at the wrong
    // byte.
    if (code == REQUEST_ACTIVATEFILTER && GetServerVersion() >= kFilterTimeVersion) {
      uint8_t bytes[8] = {};
      GetSession().GetReplyBuffer().ReadItem(bytes, sizeof bytes);
      filterState().filterTime = DecodeDouble(bytes);
    }
    ReadCursorState();
  });
  // Done for every request code, but not reached when runRemote throws.
  kept_.clear();
}

// ---- Trees received by the server ----

namespace {

// Never returns, so callers may use a pointer or value right after the test that refuses it.
[[noreturn]] void refuse(const TDataCursor& cursor, const std::string& what) {
  RaiseExpressionError(KURA_INVALIDFILTER, cursor.GetDatabaseName(), cursor.GetDisplayName(), what,
                       0, 0);
}

}  // namespace

// Works in two passes over the tree, changing it in place: check settles the shape and clears
// pointers, then the verifier resolves columns and types. Either pass can raise an error, so a
// tree is fit for evaluation only once this returns.
void TDataCursor::VerifyReceivedFilter(TExpToken* tree) {
  if (tree == nullptr) refuse(*this, "invalid filter specified");
  TFieldValues& values = FieldValues();
  const std::string database = GetDatabaseName();
  const std::string table = GetDisplayName();
  TExpressionVerifier verifier(nullptr);
  ConfigureForFilter(verifier, table);
  verifier.ContextDatabase = database;
  // Columns name the server's own fields; their number, type and size come from its table.
  verifier.SetColumnCallback(nullptr, [this, &values](THandleObject*, TExpToken* token) {
    const int position = values.FindTableFieldNumber(token->ColumnName);
    const TFieldDescriptor* field =
        position != 0 ? values.GetTableFieldDefinition(position) : nullptr;
    // Position 0 means the table has no such field; the token is then left unchanged.
    if (field == nullptr) return false;
    token->FieldNo = static_cast<int16_t>(position);
    token->TableName.clear();
    token->SourceTable = this;
    token->DataType = field->type;
    token->SubType = field->subType;
    token->Scale = field->physicalScale;
    token->SetSize(field->type == edtBlob ? 0 : field->physicalSize);
    return true;
  });
  // The shape first: known kinds, no references the stream cannot carry, constants whose value
  // buffer holds their type.
  auto check = [&](auto& self, TExpToken* t, int depth) -> void {
    // The root counts as depth 1, so a tree of exactly MaxStreamDepth levels passes. The limit
    // bounds this recursion, and the null test covers missing operands and null arguments alike.
    if (t == nullptr || depth > MaxStreamDepth) refuse(*this, "invalid filter specified");
    // Pointers have no meaning across the stream. The column callback sets SourceTable again, so
    // this clearing has to precede any Verify of the same node.
    t->SourceTable = nullptr;
    t->Query = nullptr;
    t->SourceExpression = nullptr;
    t->CustomFunction = nullptr;
    switch (t->Kind) {
      case tkUnary:
        if (t->Right != nullptr) refuse(*this, "invalid filter specified");
        self(self, t->Left, depth + 1);
        return;
      case tkBinary:
      case tkCompare:
        self(self, t->Left, depth + 1);
        self(self, t->Right, depth + 1);
        if (t->Kind == tkCompare) {
          // Made by preparation: a text equality of a column with a text constant.
          verifier.Verify(t->Left, true, false);
          verifier.Verify(t->Right, true, false);
          if ((t->Code != ecEqual && t->Code != ecNotEqual) || !IsTextToken(*t->Left) ||
              t->Right->Kind != tkConstant || !IsTextToken(*t->Right) || t->PartialLength < 0) {
            refuse(*this, "invalid filter specified");
          }
          // The result type is set here instead of taken from the stream; two bytes are what
          // Int16Value reads when a record is tested.
          t->DataType = edtBoolean;
          t->SetSize(2);
        }
        return;
      case tkExtended:
      case tkFunction:
        // These codes depend on a query or a custom function, whose pointers were cleared above.
        if (t->Code == ecInSubQuery || t->Code == ecNotInSubQuery || t->Code == ecCustomFunction) {
          refuse(*this, "invalid filter specified");
        }
        for (TExpToken* argument : t->Args) self(self, argument, depth + 1);
        return;
      case tkColumn:
        // Every column names a field of this table; leaves carry no operands.
        if (t->ColumnName == "*" || t->Left != nullptr || t->Right != nullptr || !t->Args.empty()) {
          refuse(*this, "invalid filter specified");
        }
        return;
      case tkConstant: {
        if (t->Left != nullptr || t->Right != nullptr || !t->Args.empty()) {
          refuse(*this, "invalid filter specified");
        }
        const uint16_t width = FixedValueSize(t->DataType);
        // Size must lie within the buffer and cover a fixed-width type: with a width of 8, a Size
        // of 4 is refused, and so is a Size of 8 over a DataSize of 4. A width of 0 skips the
        // minimum.
        if (t->Size < 0 || t->Size > t->DataSize() || (width != 0 && t->Size < width)) {
          refuse(*this, "invalid filter specified");
        }
        // Ends the text inside its buffer whatever bytes arrived: a Size of 5 puts the zero at
        // index 4. The test for an empty value avoids index -1.
        if (IsTextToken(*t) && t->Size > 0) t->Value()[t->Size - 1] = 0;
        return;
      }
      default:
        refuse(*this, "invalid filter specified");
    }
  };
  check(check, tree, 1);
  // Runs only on a checked tree, and gives the root the DataType tested next.
  verifier.Verify(tree, true, true);
  if (tree->DataType != edtBoolean) {
    RaiseExpressionError(KURA_INVALIDFILTER, database, table,
                         "filter expression must be a boolean expression", 0, 0);
  }
}

}  // namespace kura
