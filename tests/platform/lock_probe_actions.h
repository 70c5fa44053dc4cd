// One attempt on a file through the operating-system layer, as the lock tests make it: run inside
// the test process, or inside the separately started lock_probe program.
//
//   open-shared NAME | open-exclusive NAME | open-readonly NAME | create NAME
//   lock NAME OFFSET LENGTH      (opens shared for writing, then locks)
//   lock-readonly NAME OFFSET LENGTH
//   unlock-around NAME OFFSET    locks OFFSET-10 and OFFSET+10, releases both in one call; 0 when
//                                both are free then and OFFSET is still locked by another
//   delete NAME | rename OLD NEW
//
// Result: 0 when it worked, else LastOSErrorCode() - 11000 (13 for a sharing or lock conflict, 10
// for a missing file), 99 for bad arguments. Handles opened here are closed before returning.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os_errors.h"
#include "platform/os_file_locks.h"
#include "platform/os_files.h"

namespace kiwa_test {

inline int ProbeFailure() { return kura::LastOSErrorCode() - 11000; }

// The unlock-around action: 0 as promised, 98 when a lock is not as it should be.
inline int UnlockAround(const std::string& name, int64_t offset) {
  kura::TFileHandle first = kura::OpenFileHandle(name, false, false, false, false);
  kura::TFileHandle second = kura::OpenFileHandle(name, false, false, false, false);
  if (first == kura::kInvalidFileHandle || second == kura::kInvalidFileHandle) {
    return ProbeFailure();
  }
  const kura::TFileRegion sides[] = {{offset - 10, 1}, {offset + 10, 1}};
  bool sound =
      kura::LockFileRegion(first, offset - 10, 1) && kura::LockFileRegion(first, offset + 10, 1) &&
      kura::UnlockFileRegions(first, sides) && !kura::LockFileRegion(second, offset, 1) &&
      kura::LockFileRegion(second, offset - 10, 1) && kura::LockFileRegion(second, offset + 10, 1);
  kura::CloseFileHandle(first);
  kura::CloseFileHandle(second);
  return sound ? 0 : 98;
}

inline int RunProbeAction(const std::vector<std::string>& args) {
  if (args.size() < 2) return 99;
  if (args[0] == "unlock-around") {
    return args.size() == 3 ? UnlockAround(args[1], std::strtoll(args[2].c_str(), nullptr, 10))
                            : 99;
  }
  const std::string& action = args[0];
  const std::string& name = args[1];
  bool locking = action == "lock" || action == "lock-readonly";
  if (locking && args.size() != 4) return 99;
  kura::TFileHandle handle = kura::kInvalidFileHandle;
  if (action == "open-shared" || action == "open-exclusive" || action == "open-readonly" ||
      locking) {
    bool readOnly = action == "open-readonly" || action == "lock-readonly";
    handle = kura::OpenFileHandle(name, readOnly, action == "open-exclusive", false, false);
  } else if (action == "create") {
    handle = kura::CreateFileHandle(name, false, false);
  } else if (action == "delete") {
    return kura::DeleteFileByName(name) ? 0 : ProbeFailure();
  } else if (action == "rename" && args.size() == 3) {
    return kura::RenameFileByName(name, args[2]) ? 0 : ProbeFailure();
  } else {
    return 99;
  }
  if (handle == kura::kInvalidFileHandle) return ProbeFailure();
  int result = 0;
  if (locking) {
    bool locked = kura::LockFileRegion(handle, std::strtoll(args[2].c_str(), nullptr, 10),
                                       std::strtoll(args[3].c_str(), nullptr, 10));
    result = locked ? 0 : ProbeFailure();
  }
  kura::CloseFileHandle(handle);
  return result;
}

}  // namespace kiwa_test
