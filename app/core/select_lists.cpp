/*
 * Fills the in-memory selection lists from etc_t and looks up an entry's text by list number and
 * id. Loading collects rows in a local array and moves them into SelectLists at the end, so a
 * lookup reads memory and runs no query. The loader borrows AD4's KuraQuery1, closing it before
 * and after use.
 */
#include "app/core/select_lists.h"

#include "app/core/AD4PF.h"
#include "app/core/string_helpers.h"
#include "engine/components/kura_query.h"

namespace kiwa {

std::array<std::vector<selectteigi>, kSelectListCount> SelectLists;

void LoadSelectLists() {
  std::array<std::vector<selectteigi>, kSelectListCount> read;
  kura::TKuraQuery& query = *AD4->KuraQuery1;
  query.Close();
  query.SQL().Clear();
  query.SQL().Add("SELECT * FROM etc_t where id>0 order by syu, id");
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) {
    auto field = [&query](const char* name) { return query.FieldByName(name)->Value(); };
    const int32_t listNo = VariantInt(field("syu"), 0);
    // A Null syu was read as 0, so such a row is skipped here too.
    if (listNo < 1 || listNo > kSelectListCount) continue;
    selectteigi entry;
    entry.id = VariantInt(field("id"), 0);
    entry.str = VariantText(field("str"), "");
    entry.key = VariantText(field("key"), "");
    entry.chk = VariantBool(field("chk"), false);
    // List numbers count from 1 and the array from 0: syu 5 goes to read[4].
    read[static_cast<size_t>(listNo - 1)].push_back(std::move(entry));
  }
  query.Close();
  // Only once every row is read: a failing read leaves the lists as they were.
  for (size_t i = 0; i < read.size(); ++i) {
    if (!read[i].empty()) SelectLists[i] = std::move(read[i]);
  }
}

void SelectListText(int listNo, int id, std::string& text) {
  if (listNo < 1 || listNo > kSelectListCount) return;
  for (const selectteigi& entry : SelectLists[static_cast<size_t>(listNo - 1)]) {
    if (entry.id == id) {
      text = entry.str;
      return;
    }
  }
}

}  // namespace kiwa
