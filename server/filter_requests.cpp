// The filter requests of a client cursor: expression filters arrive as expression streams, are
// checked against the server's own table and kept on the server's cursor, which builds their
// bitmaps and answers navigation over the visible set.
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_errors.h"
#include "engine/library/exp_stream.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/remote/remote_codes.h"
#include "server/callback_channel.h"
#include "server/request_handler.h"
#include "server/session_registry.h"

namespace kura::server {

namespace {

// The longest expression stream a filter request may carry.
constexpr uint32_t kMaxFilterStream = 16u * 1024 * 1024;

bool askClient(void* owner, uint32_t size, const uint8_t* record, uint32_t n) {
  auto* session = static_cast<TServerSession*>(owner);
  if (session->callbacks == nullptr) {
    // Only a request of the session builds bitmaps; without one nobody could answer.
    TErrorContext context;
    context.errorCode = KURA_INVALIDFILTER;
    context.message = "no client to ask for the callback filter";
    EngineRaiseError(context);
  }
  return session->callbacks->Filter(record, size, static_cast<int32_t>(n));
}

}  // namespace

bool TRequestHandler::filterRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                                    TRemoteMessage& reply) {
  if (code != REQUEST_ADDEXPRFILTER && code != REQUEST_ADDCALLBACKFILTER &&
      code != REQUEST_DROPFILTER && code != REQUEST_ACTIVATEFILTER &&
      code != REQUEST_DEACTIVATEFILTER) {
    return false;
  }
  TDataCursor& cursor = OpenCursorOf(session, request.ReadUInt32());
  if (code == REQUEST_ADDEXPRFILTER) {
    const uint32_t length = request.ReadUInt32();
    if (length == 0 || length > kMaxFilterStream) {
      RaiseExpressionError(KURA_INVALIDFILTER, cursor.GetDatabaseName(), cursor.GetDisplayName(),
                           "invalid filter specified", 0, 0);
    }
    std::vector<uint8_t> stream(length);
    if (request.ReadItem(stream.data(), length) != length) {
      RaiseExpressionError(KURA_INVALIDFILTER, cursor.GetDatabaseName(), cursor.GetDisplayName(),
                           "Invalid expression stream", 0, 0);
    }
    request.ReadBool();  // the client's tree stays the client's; this copy is the filter's own
    const bool applyAfterOthers = request.ReadBool();
    const bool estimateCosts = request.ReadBool();
    TExpToken* loaded = nullptr;
    LoadExpression(stream.data(), stream.size(), loaded);
    TExpressionPtr tree(loaded);
    cursor.VerifyReceivedFilter(tree.get());
    uint32_t handle = 0;
    cursor.AddFilter(nullptr, "", handle, false, false, estimateCosts, applyAfterOthers, nullptr,
                     true, tree.release());
    reply.WriteUInt32(handle);
    reply.WriteUInt8(cursor.GetFilter(handle).OptimizeLevel);
    return true;
  }
  if (code == REQUEST_ADDCALLBACKFILTER) {
    const bool applyAfterOthers = request.ReadBool();
    const bool estimateCosts = request.ReadBool();
    uint32_t handle = 0;
    // The client decides each record: the record and its number go to it through the callback
    // channel of the request that builds the bitmap.
    cursor.AddFilter(&session, "", handle, false, false, estimateCosts, applyAfterOthers, askClient,
                     false, nullptr);
    reply.WriteUInt32(handle);
    return true;
  }
  cursor.ReadPositionedItems(request);
  const uint32_t handle = request.ReadUInt32();
  if (code == REQUEST_DROPFILTER) {
    cursor.DropFilter(handle);
  } else if (code == REQUEST_ACTIVATEFILTER) {
    cursor.ActivateFilter(handle);
    uint8_t time[8];
    EncodeDouble(time, cursor.FilterTime());
    reply.WriteItem(time, sizeof time);
  } else {
    cursor.DeactivateFilter(handle);
  }
  cursor.WriteCursorState(reply);
  return true;
}

}  // namespace kura::server
