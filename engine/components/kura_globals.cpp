// The components made when the program starts and freed when it ends.
#include "engine/components/kura_engine.h"
#include "engine/components/kura_session.h"

namespace kura {

TKuraEngine* Engine = nullptr;
TKuraEngineInstance* EngineInstance = nullptr;

TKuraSession* Session() {
  return EngineInstance == nullptr ? nullptr : EngineInstance->FindSession(kDefaultSessionName);
}

TKuraSession* DefaultSession() { return Session(); }

namespace {

// Makes the engine component (and with it the instance), then the default session, which
// registers as the first session; freeing the engine component at exit frees the instance, which
// stops the engine and frees every session component still registered.
struct TComponentsUnit {
  TComponentsUnit() {
    Engine = new TKuraEngine(nullptr);
    auto* session = new TKuraSession(nullptr);
    session->SetSessionName(std::string(kDefaultSessionName));
  }
  ~TComponentsUnit() { FreeComponent(Engine); }
};

TComponentsUnit componentsUnit;

}  // namespace

}  // namespace kura
