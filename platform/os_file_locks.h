// Byte-range locks on open files, with the semantics of the original platform.
//
// A lock never waits: a range that overlaps any range already locked fails at once, whether the
// other lock is held through another handle of this process, through the same handle, or by another
// process. Unlocking releases exactly a range locked before through the same handle. Closing a
// handle releases its locks. The locks are advisory: they exclude other lockers, not readers or
// writers, so lock bytes are kept beyond the data.
//
// A handle opened read-only takes shared kernel locks (the kernel refuses write locks there).
// Within this process it still excludes every overlapping lock, but two other processes that both
// lock the same range through read-only handles do not exclude each other; locks that must exclude
// across processes are taken through handles opened for writing.
//
// Thread-safety: every routine may be called from any thread.
#pragma once

#include <cstdint>
#include <span>

#include "platform/os_files.h"

namespace kura {

// Locks length bytes from offset for handle. Returns true when locked; false at once when any byte
// of the range is locked already (EAGAIN), or for a length below 1, a negative offset or a range
// beyond the largest 64-bit offset (EINVAL), or a bad handle (EBADF).
bool LockFileRegion(TFileHandle handle, int64_t offset, int64_t length);

// Releases the range locked before through handle with exactly this offset and length. Fails with
// ENOLCK when handle holds no such lock.
bool UnlockFileRegion(TFileHandle handle, int64_t offset, int64_t length);

// One byte range: length bytes from offset.
struct TFileRegion {
  int64_t offset;
  int64_t length;
};

// Releases every range of regions (in any order), each locked before through handle with exactly
// this offset and length, in as few system calls as it can: ranges are released together in one
// span wherever handle keeps no other locked range between them. Locks of other handles and
// other processes inside a span stay. A range handle does not hold (ENOLCK) is skipped and the
// others are still released; the result is then false. True when every range was released.
bool UnlockFileRegions(TFileHandle handle, std::span<const TFileRegion> regions);

// Locks length bytes from offset for handle in place of the ranges held, each locked before
// through handle with exactly this offset and length and lying inside the new range: they become
// part of it, never released on the way. Fails at once, changing nothing, when any other range of
// this process (EAGAIN) or of another process (EAGAIN) overlaps the new range, when a range of
// held is not one of handle's (ENOLCK), or as LockFileRegion does.
bool WidenFileRegion(TFileHandle handle, int64_t offset, int64_t length,
                     std::span<const TFileRegion> held);

// Of the range locked before through handle with exactly this offset and length, keeps the ranges
// kept (in offset order, inside it, not overlapping; EINVAL otherwise) and releases the rest,
// never releasing a kept byte on the way. Each kept range is then a range of its own, to be
// released as any other. Fails with ENOLCK when handle holds no such range, changing nothing;
// when the system refuses a release, false, and the whole range stays recorded as locked (the
// bytes of kept ranges still are; others may have been released).
bool NarrowFileRegion(TFileHandle handle, int64_t offset, int64_t length,
                      std::span<const TFileRegion> kept);

}  // namespace kura
