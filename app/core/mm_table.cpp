#include "app/core/mm_table.h"

#include <stdexcept>

namespace kiwa {

void OnMmTable(const std::function<void()>&) { throw std::logic_error("mm_t: not built yet"); }
void MmExecMemo(const std::string&, const std::string&) {
  throw std::logic_error("mm_t: not built yet");
}
bool MmDataExists(const std::string&) { throw std::logic_error("mm_t: not built yet"); }
bool MmReadMemo(const std::string&, std::string&) { throw std::logic_error("mm_t: not built yet"); }
int64_t MmReadNumber(const std::string&, const std::string&) {
  throw std::logic_error("mm_t: not built yet");
}
int64_t MmIdnoOf(int64_t) { throw std::logic_error("mm_t: not built yet"); }
bool AlarmSlotTaken(int32_t, int32_t, const std::string&) {
  throw std::logic_error("mm_t: not built yet");
}
bool AutoBackupDue() { throw std::logic_error("mm_t: not built yet"); }

}  // namespace kiwa
