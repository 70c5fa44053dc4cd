// Test support for making data sets: the application's database test fixture with a user interface
// that records the boxes with their captions and the forms opened.
#pragma once

#include <string>
#include <vector>

#include "app/core/form_state.h"
#include "app/core/ui.h"
#include "tests/app/core/app_data_fixture.h"

namespace kiwa_test {

// Records each box as "box CAPTION | TEXT" and each opened form as "form CLASS | FormParam".
class RecordingUi : public kiwa::IUi {
 public:
  kiwa::TBoxAnswer MessageBox(const std::string& text, const std::string& caption,
                              kiwa::TBoxButtons) override {
    log.push_back("box " + caption + " | " + text);
    return kiwa::TBoxAnswer::kOk;
  }
  bool OpenForm(const std::string& key) override {
    log.push_back("form " + key + " | " + kiwa::FormParam);
    return true;
  }
  std::string FileOpenDialog(const std::string&, const std::string&) override { return ""; }
  std::string FolderDialog(const std::string&, const std::string&) override { return ""; }

  std::vector<std::string> log;
};

class DataSetTest : public AppDataTest {
 protected:
  explicit DataSetTest(bool remote = false) : AppDataTest(remote) { kiwa::SetUi(&recording_); }
  kiwa::TAD4& ad4() { return *kiwa::AD4; }

  RecordingUi recording_;
};

}  // namespace kiwa_test
