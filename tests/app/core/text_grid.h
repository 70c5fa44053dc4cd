// A grid of fixed texts for the spoken-grid tests; row 0 holds the headers.
#pragma once

#include <string>
#include <vector>

#include "app/core/grid_speech.h"

namespace kiwa {

struct TTextGrid : ISpokenGrid {
  std::vector<std::vector<std::string>> cells;
  int row = 1;
  int col = 0;

  int RowCount() const override { return static_cast<int>(cells.size()); }
  int ColCount() const override { return static_cast<int>(cells[0].size()); }
  std::string Cell(int r, int c) const override { return cells.at(r).at(c); }
  int Row() const override { return row; }
  int Col() const override { return col; }
};

}  // namespace kiwa
