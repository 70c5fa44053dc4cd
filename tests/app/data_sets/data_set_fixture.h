// Test support for making data sets: a user interface that records boxes and opened forms, the
// data module on a temporary root, and reading rows back through it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/form_state.h"
#include "app/core/ui.h"
#include "engine/components/kura_query.h"
#include "tests/engine/components/components_fixture.h"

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

class DataSetTest : public ComponentsTest {
 protected:
  DataSetTest() { kiwa::SetUi(&ui_); }
  ~DataSetTest() override {
    kiwa::SetUi(nullptr);
    ad4_.reset();
    unsetenv("KIWA3_REMOTE_PORT");
    kiwa::RunMode = 0;
    kiwa::ComputerName.clear();
    kiwa::DataPath.clear();
    kiwa::ServerAddress.clear();
    kiwa::SettingsText.clear();
    kiwa::TablePassword.clear();
  }
  // The data module, made on first use (it connects by RunMode).
  kiwa::TAD4& ad4() {
    if (!ad4_) ad4_ = std::make_unique<kiwa::TAD4>();
    return *ad4_;
  }
  // The rows of sql, each the texts of its fields joined by "|".
  std::vector<std::string> rows(const std::string& sql) {
    kura::TKuraQuery& q = *ad4().KuraQuery1;
    q.Close();
    q.SQL().SetText(sql);
    q.Open();
    std::vector<std::string> found;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (size_t i = 0; i < q.Fields().Count(); ++i) {
        row += (i == 0 ? "" : "|") + q.Fields()[i]->AsString();
      }
      found.push_back(row);
    }
    q.Close();
    return found;
  }

  RecordingUi ui_;
  std::unique_ptr<kiwa::TAD4> ad4_;
};

}  // namespace kiwa_test
