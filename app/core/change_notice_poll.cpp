#include "app/core/change_notice_poll.h"

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/comma_lists.h"
#include "app/core/data_changes.h"
#include "app/core/string_helpers.h"

namespace kiwa {

bool TakeChangeNotice(std::string& word) {
  word.clear();
  if (RunMode <= 0) return false;
  const std::string row = "key='定義設定' AND S=" + QuotedText(ComputerName);
  std::string notice;
  AD4->SQLStrSyutoku2("SELECT * FROM SET_T WHERE " + row, "S1", notice);
  if (notice.empty()) return false;
  // One row's hint, cleared without a transaction of its own: the connection stays open for the
  // redisplay that follows, and a clear lost in a crash only brings one more redisplay.
  AD4->NonComitSQLExec("UPDATE SET_T SET S1='' WHERE " + row);
  word = GetCommaItem(notice, 1);
  // Another computer changed records: the dates holding records are listed anew on the next jump.
  DataDatesStale = true;
  return true;
}

}  // namespace kiwa
