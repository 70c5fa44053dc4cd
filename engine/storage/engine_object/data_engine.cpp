/*
 * Covers the engine object's construction, teardown, signature check and custom functions.
 * Definitions are copied from the list provider into one vector, which name lookups then scan;
 * evaluation goes to a separate hook. Shutdown empties everything the engine holds and can be
 * followed by another start, while the destructor also withdraws the engine from the library's
 * registrations.
 */
#include "engine/storage/engine_object/data_engine.h"

#include "platform/os_locale.h"

namespace kura {

TDataEngine::TDataEngine() { SetEngineSignature(std::string(kDefaultEngineSignature)); }

TDataEngine::~TDataEngine() {
  Shutdown();
  UnregisterEngineErrorSink(this);
  // Withdraws the expression services only if they are still this engine's, so a registration made
  // since by another object survives.
  if (expressionServices_ != nullptr && ExpressionEngineServices() == expressionServices_.get()) {
    RegisterExpressionEngineServices(nullptr);
  }
}

void TDataEngine::SetEngineSignature(const std::string& signature) {
  signature_ = signature;
  signatureDigest_ = SignatureDigest(signature);
}

bool TDataEngine::IsAcceptedSignature(const TSignatureDigest& digest) const {
  // The default signature stays acceptable even after a different one has been set.
  return digest == signatureDigest_ || digest == DefaultSignatureDigest();
}

void TDataEngine::Shutdown() {
  // Sessions go first, while the files and locales they may still use exist.
  FreeAllSessions();
  customFunctions_.clear();
  // The registries are emptied one after the other, never both locked at once.
  files_.disk.Clear();
  files_.memory.Clear();
  {
    auto guard = locales_.Lock();
    locales_.FreeAll();
    // Both marks are reset under the list's lock, so a later lookup does not rebuild the list
    // until it is wanted again.
    localesBuilt_ = false;
    localesWanted_ = false;
  }
  active_.store(false);
}

void TDataEngine::LoadCustomFunctions() {
  customFunctions_.clear();
  if (customFunctionListHook_ == nullptr) return;
  try {
    customFunctionListHook_->ProvideCustomFunctions(customFunctions_, kMaxCustomFunctions);
  } catch (...) {
    // A provider that raises midway may have appended some blocks; dropping them avoids a partial
    // list.
    customFunctions_.clear();
    throw;
  }
  // The provider is given room for kMaxCustomFunctions; anything beyond was never offered.
  if (customFunctions_.size() > kMaxCustomFunctions) customFunctions_.resize(kMaxCustomFunctions);
}

const TCustomFunctionBlock* TDataEngine::FindCustomFunction(std::string_view name) const {
  for (const TCustomFunctionBlock& block : customFunctions_) {
    // Names are compared in list order, so a later duplicate is never reached.
    if (SameTextCompare(CustomFunctionName(block), name) == 0) return &block;
  }
  return nullptr;
}

void TDataEngine::CallCustomFunction(std::optional<std::vector<uint8_t>>& result,
                                     const std::string& upperName, int paramCount,
                                     const uint8_t* const* descriptors, size_t maxDescriptors,
                                     const uint8_t* parameters, uint8_t resultType,
                                     uint8_t resultSubType) const {
  // Cleared before the hook test, so a value from an earlier call cannot pass for this one's
  // result.
  result.reset();
  if (customFunctionHook_ == nullptr) return;
  customFunctionHook_->CallCustomFunction(upperName, paramCount, descriptors, maxDescriptors,
                                          parameters, resultType, resultSubType, result);
}

}  // namespace kura
