/*
 * Brings the engine up and down: Startup prepares the lock layout and custom functions before
 * marking the engine active, and Shutdown empties the lists but leaves the error sink registered
 * until destruction.
 */
#include "engine/storage/data_engine.h"

namespace kura {

TDataEngine::TDataEngine() { SetEngineSignature(std::string(kDefaultEngineSignature)); }

TDataEngine::~TDataEngine() {
  Shutdown();
  // Comes after Shutdown, so that errors raised while sessions and files are freed can still reach
  // this sink.
  UnregisterEngineErrorSink(this);
}

void TDataEngine::SetEngineSignature(const std::string& signature) {
  signature_ = signature;
  signatureDigest_ = SignatureDigest(signature);
}

bool TDataEngine::IsAcceptedSignature(const TSignatureDigest& digest) const {
  // Setting another signature does not end acceptance of the default one.
  return digest == signatureDigest_ || digest == DefaultSignatureDigest();
}

void TDataEngine::Startup(const std::string& lockFileName) {
  BuildLocaleList();
  settings_.LockFileName = lockFileName;
  layout_ = ComputeLockLayout(settings_.LargeFileSupport);
  // If the provider throws, Startup ends here, with the sink not yet registered by this call and
  // active_ not set.
  LoadCustomFunctions();
  RegisterEngineErrorSink(this);
  active_.store(true);
}

void TDataEngine::Shutdown() {
  FreeAllSessions();
  customFunctions_.clear();
  // The registries are emptied one after the other, never both locked at once.
  diskFiles_.FreeAll();
  memoryFiles_.FreeAll();
  locales_.FreeAll();
  active_.store(false);
}

void TDataEngine::LoadCustomFunctions() {
  customFunctions_.clear();
  if (customFunctionListHook_ == nullptr) return;
  try {
    customFunctionListHook_->ProvideCustomFunctions(customFunctions_, kMaxCustomFunctions);
  } catch (...) {
    // The provider may have added entries before it threw; a partial list must not stay.
    customFunctions_.clear();
    throw;
  }
  // The provider is given room for kMaxCustomFunctions; anything beyond was never offered.
  if (customFunctions_.size() > kMaxCustomFunctions) customFunctions_.resize(kMaxCustomFunctions);
}

}  // namespace kura
