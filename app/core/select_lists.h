// The five selection lists of the data set (etc_t, list numbers 1-5 in its column syu), held in
// memory for the menus, the grid's cell texts and the entry windows. The fields "slistn1" to
// "slistn5" of yotei_t hold entry ids of these lists.
//
// Thread-safety: SelectLists is the GUI thread's.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace kiwa {

// One entry of a selection list.
struct selectteigi {
  int id = 0;
  std::string str;   // the text shown
  std::string key;   // the access key
  bool chk = false;  // shown
};

// The number of selection lists.
inline constexpr int kSelectListCount = 5;

// List n (1-5) is SelectLists[n - 1], its entries in the order of etc_t's ids.
extern std::array<std::vector<selectteigi>, kSelectListCount> SelectLists;

// Reads "SELECT * FROM etc_t where id>0 order by syu, id" on the current data set: each list
// number 1-5 that has rows is replaced by them in order; a list without rows keeps what it held,
// rows of another number are ignored.
void LoadSelectLists();

// text := the str of the entry of list listNo (1-5) whose id equals id; text stays as it is when
// no entry has the id or the list number is outside 1-5.
void SelectListText(int listNo, int id, std::string& text);

}  // namespace kiwa
