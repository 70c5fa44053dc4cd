// Test support: a local session on a data folder holding the filter test table "goods" with rows
// generated from a seed, and a cursor open on it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/support/filter_table.h"
#include "tests/support/temp_folder.h"

namespace kiwa_test {

class LocalGoodsTest : public ::testing::Test {
 protected:
  LocalGoodsTest(size_t count, uint32_t seed) {
    std::filesystem::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
    database_ = &session_.OpenDatabase(
        "data", kura::ForwardToBackSlashes((folder_.Path() / "data").string()));
    rows_ = GenerateGoods(count, seed);
    CreateGoods(*database_, rows_);
    cursor_ = &database_->CreateCursor();
    cursor_->SetTableName("goods");
    cursor_->OpenTable();
  }

  TempFolder folder_;
  kura::TDataEngine engine_;
  kura::TDataSession& session_ = engine_.CreateSession();
  kura::TDataDirectory* database_ = nullptr;
  kura::TDataCursor* cursor_ = nullptr;
  std::vector<TGoodsRow> rows_;
};

}  // namespace kiwa_test
