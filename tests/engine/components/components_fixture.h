// Test support: the process's engine component and default session in a known state around each
// test. The components are globals of the process, so every test leaves the engine stopped, every
// session component it made freed and the settings at their defaults.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/components/kura_engine.h"
#include "engine/components/kura_session.h"
#include "engine/library/paths.h"
#include "tests/support/error_code_of.h"
#include "tests/support/temp_folder.h"

namespace kiwa_test {

class ComponentsTest : public ::testing::Test {
 protected:
  ComponentsTest() { resetEngine(); }
  ~ComponentsTest() override {
    // Session components made by the test and not freed by it go first, the default one stays.
    for (kura::TKuraSession* session : kura::EngineInstance->Sessions()) {
      if (session != kura::Session() && session->Owner() == nullptr) kura::FreeComponent(session);
    }
    resetEngine();
  }
  static void resetEngine() {
    kura::Engine->SetActive(false);
    kura::Engine->Instance().Engine().Settings() = kura::TEngineSettings{};
    kura::Engine->SetEngineSignature("KURA_SIG");
  }
  // folder_'s Linux path in the engine's path form, with a subfolder.
  std::string folderPath(const std::string& sub = "") const {
    return kura::ForwardToBackSlashes((folder_.Path() / sub).string());
  }

  TempFolder folder_;
};

}  // namespace kiwa_test
