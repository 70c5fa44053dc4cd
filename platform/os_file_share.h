// Keeping a file's descriptor open without its share mode, and taking the share mode back.
//
// An engine that reads a table statement after statement would open and close its files each
// time. It may instead keep the descriptor between uses, but only if nobody else can tell: an open
// holds a share mode (a flock, see os_files.h), and a descriptor kept between uses must hold none,
// so that other processes may open the file exclusively, delete or rename it meanwhile. When the
// descriptor is wanted again, the share mode is taken again and the file checked: the path must
// still name the very inode the descriptor has open, and that inode must be unchanged since the
// share mode was released. Otherwise the caller closes the descriptor and opens the file anew.
//
// Thread-safety: as os_files.h; a handle whose share mode is released is used by nobody.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os_file_info.h"
#include "platform/os_files.h"

namespace kura {

// What tells a file apart, and tells whether it changed: its stamp (device and inode, size,
// modification and status-change times) and whether the mode has a write bit. stamp.settled: the
// times lay so far back when the identity was last read or confirmed that any change since then
// has given the file other times (not compared).
struct TFileIdentity {
  TFileStamp stamp;
  bool modeReadOnly = false;

  bool operator==(const TFileIdentity& other) const {
    return stamp.SameAs(other.stamp) && modeReadOnly == other.modeReadOnly;
  }
};

// The Linux path of a file's name as written, kept by the owner of a handle between its
// RetakeShareMode calls: built again only when the name, or the root folder a drive letter leads
// to, is not what it was built from.
class TWrittenPathMemo {
 public:
  const std::string& Of(const std::string& windowsPath);

 private:
  std::string windowsPath_;
  std::string rootSource_;  // the environment the root folder came from (drive letter paths)
  std::string path_;
  bool built_ = false;
};

// Gives up the share mode of the open handle, which stays open and keeps its file, and, when
// identity is given, first reads the file's identity as it stands into it (a caller that knows the
// file unchanged since its last RetakeShareMode may keep the identity it has). REQUIRES: handle
// holds no byte-range lock. True on success; on failure the last system error tells why (the share
// mode may then still be held).
bool ReleaseShareMode(TFileHandle handle, TFileIdentity* identity);

// Takes the share mode of handle again, shared or exclusive, without waiting, and checks that
// name still names the file handle has open, that it still has a name, and that its identity is
// identity. True when all of this holds. Otherwise false, with no share mode held and the last
// system error set: EAGAIN when another handle's share mode refuses ours, ESTALE when the file
// changed or the name now leads elsewhere (or nowhere).
// Equal times prove nothing about a change made in the clock tick of the last one. When given,
// untouched tells whether the file is certainly unchanged since identity was read or last
// confirmed (its stamp was settled); on success the identity counts as confirmed now, settled or
// not as its times lie now. memo, when given, keeps name's Linux path for the next call.
bool RetakeShareMode(TFileHandle handle, const std::string& name, bool exclusive,
                     TFileIdentity& identity, bool* untouched = nullptr,
                     TWrittenPathMemo* memo = nullptr);

}  // namespace kura
