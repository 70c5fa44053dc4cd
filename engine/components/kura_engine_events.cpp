// The engine's hooks turned into the engine component's events: custom functions.
#include <cstring>

#include "engine/components/kura_engine.h"
#include "engine/components/kura_functions.h"
#include "engine/components/kura_params.h"
#include "engine/library/bcd.h"
#include "engine/library/engine_types.h"
#include "engine/library/expression_services.h"
#include "engine/library/little_endian.h"
#include "engine/library/utf8_chars.h"
#include "platform/dataset/date_time.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

// Carries custom functions between the engine and the component's handler. The engine first
// fetches the definitions, built from the function list. For a call, the raw argument buffers are
// loaded into named parameters, the handler runs with the instance as sender, and its variant is
// turned into the bytes of the declared result type. A missing result means NULL throughout.
// Assigning or clearing the handler also installs or removes the hook through which these calls
// arrive.
void TKuraEngineInstance::ProvideCustomFunctions(std::vector<TCustomFunctionBlock>& blocks,
                                                 size_t maxCount) {
  std::vector<TCustomFunctionBlock> built = functions_->BuildDescriptors();
  if (built.size() > maxCount) {
    DatabaseErrorFmt("At most %s custom functions can be defined", {std::to_string(maxCount)});
  }
  // Assigned only after the count check, so the caller's list stays untouched when there are too
  // many definitions.
  blocks = std::move(built);
}

void TKuraEngineInstance::CallCustomFunction(const std::string& upperName, int paramCount,
                                             const uint8_t* const* descriptors,
                                             size_t maxDescriptors, const uint8_t* parameters,
                                             uint8_t resultType, uint8_t resultSubType,
                                             std::optional<std::vector<uint8_t>>& result) {
  // Without a handler, result keeps whatever the caller put in it.
  if (!onCustomFunction_) return;
  TKuraParams params;
  // The sign is tested before the cast to size_t, where -1 would become a huge count. With
  // maxDescriptors 10, a paramCount of -1 gives 0 and 12 gives 10, so no descriptor past the array
  // is read.
  const int count =
      paramCount < 0
          ? 0
          : static_cast<int>(std::min<size_t>(static_cast<size_t>(paramCount), maxDescriptors));
  params.LoadFromCustomCall(count, descriptors, parameters);
  Variant value = Variant::Null();
  onCustomFunction_(this, upperName, params, value);
  result = CustomResultValue(value, resultType, resultSubType);
}

// No value and an empty value differ: nullopt stands for NULL, while an empty non-memo BLOB gives
// a present vector of zero bytes.
std::optional<std::vector<uint8_t>> CustomResultValue(const Variant& value, TEngineDataType type,
                                                      TEngineSubType subType) {
  if (value.IsEmpty() || value.IsNull()) return std::nullopt;
  std::vector<uint8_t> bytes;
  // Only conversion errors become NULL; any other exception passes on to the caller.
  try {
    switch (type) {
      case edtString: {
        // At most the text a value of the type holds, cut at a character's start.
        std::string text = value.AsString();
        // One byte is kept back for the terminator. With a value size of 21, text of 19 ASCII
        // bytes and a two-byte character is cut to 19, not split at 20.
        text.resize(Utf8CutLength(text, ExprValueSize(type, subType) - 1u));
        bytes.assign(text.begin(), text.end());
        bytes.push_back(0);
        break;
      }
      case edtBlob: {
        const std::string data = value.AsBytes();
        bytes.assign(data.begin(), data.end());
        if (subType == estMemo) bytes.push_back(0);
        break;
      }
      case edtBytes:
      case edtVarBytes: {
        const std::string data = value.AsBytes();
        bytes.assign(data.begin(), data.end());
        break;
      }
      case edtSmallInt: {
        const int32_t n = value.AsInteger();
        // Checked before narrowing, since 40000 would otherwise be stored as -25536.
        if (n < INT16_MIN || n > INT16_MAX) return std::nullopt;
        bytes.resize(2);
        EncodeFixed16(bytes.data(), static_cast<uint16_t>(static_cast<int16_t>(n)));
        break;
      }
      case edtWord: {
        const int32_t n = value.AsInteger();
        // Without this test 70000 would wrap to 4464 and -1 to 65535.
        if (n < 0 || n > UINT16_MAX) return std::nullopt;
        bytes.resize(2);
        EncodeFixed16(bytes.data(), static_cast<uint16_t>(n));
        break;
      }
      case edtBoolean:
        // A Boolean takes two bytes here, not one.
        bytes.resize(2);
        EncodeFixed16(bytes.data(), value.AsBoolean() ? 1 : 0);
        break;
      case edtInteger:
        bytes.resize(4);
        EncodeFixed32(bytes.data(), static_cast<uint32_t>(value.AsInteger()));
        break;
      case edtLargeInt:
        bytes.resize(8);
        EncodeFixed64(bytes.data(), static_cast<uint64_t>(value.AsInt64()));
        break;
      case edtFloat:
        bytes.resize(8);
        EncodeDouble(bytes.data(), value.AsFloat());
        break;
      case edtBcd:
        bytes.resize(BcdSize);
        CurrencyToBcd(CustomFunctionBcdScale, bytes.data(), value.AsCurrency());
        break;
      case edtDate:
        bytes.resize(4);
        EncodeFixed32(bytes.data(), static_cast<uint32_t>(DateTimeToDayNumber(value.AsDateTime())));
        break;
      case edtTime:
        bytes.resize(4);
        EncodeFixed32(bytes.data(),
                      static_cast<uint32_t>(DateTimeToMSecsOfDay(value.AsDateTime())));
        break;
      case edtTimestamp:
        bytes.resize(8);
        EncodeDouble(bytes.data(), DateTimeToTimestamp(value.AsDateTime()));
        break;
      default:
        return std::nullopt;
    }
  } catch (const EConvertError&) {
    // A value that does not convert to the declared type gives no value.
    return std::nullopt;
  }
  return bytes;
}

void TKuraEngine::SetOnCustomFunction(TCustomFunctionEvent handler) {
  TKuraEngineInstance* instance = instance_;
  instance->onCustomFunction_ = std::move(handler);
  // Tests the stored member because handler has already been moved from. An empty handler passes
  // nullptr, which removes the hook.
  engine().SetCustomFunctionHook(instance->onCustomFunction_ ? instance : nullptr);
}

}  // namespace kura
