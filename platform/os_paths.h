// Translation between the Windows-form paths used inside the program and Linux paths.
//
// Inside the program every path keeps the Windows form: a drive letter, "\" as separator. Only this
// layer turns such a path into a Linux path, at the moment of a system call, and turns names coming
// back from the system into the Windows form again:
//
//   X:\a\b          <->  $KIWA3_ROOT/x/a/b   (drive letter lower-cased on the Linux side,
//                                             upper-cased on the way back)
//   \home\u\data    <->  /home/u/data        (a "\"-rooted path is the same absolute Linux path)
//   data\t.dat      <->  data/t.dat          (a relative path keeps its place)
//
// KIWA3_ROOT defaults to $HOME/.local/share/kiwa3. "/" is accepted as a separator on the Windows
// side as well, and runs of separators count as one.
//
// Names are matched as Windows matches them: each component of the path that names something
// existing is looked up in its folder, the exact name first, else the entry that equals it
// case-insensitively (when several do, the first in byte order). A component that exists in no
// case keeps the spelling given, so new files are created with the name as given, and a new name
// equal case-insensitively to an existing one resolves to that one and so counts as existing.
// Case-insensitivity here is ASCII only (A-Z = a-z): the names the engine makes are ASCII or
// Japanese, which has no case; the locale comparison of data lives in os_locale.
//
// Thread-safety: all routines may be called from any thread; they read KIWA3_ROOT and HOME from
// the environment on every call, so nothing may change those while other threads run.
#pragma once

#include <string>

namespace kura {

// The Linux folder onto which drive letters are mapped: $KIWA3_ROOT, or
// $HOME/.local/share/kiwa3 when KIWA3_ROOT is unset or empty; never with a trailing "/".
std::string KiwaRootFolder();

// The Linux path of windowsPath, with each existing component spelled as on disk (see above). A
// trailing separator is kept as a trailing "/". An empty path stays empty.
std::string ToSystemPath(const std::string& windowsPath);

// The Windows form of a Linux path: under KiwaRootFolder() a first component of one letter becomes
// the drive ("<root>/c/a" -> "C:\a", "<root>/c" -> "C:\"); any other absolute path becomes
// "\"-rooted; a relative path only has its separators turned.
std::string FromSystemPath(const std::string& linuxPath);

// The absolute Linux path that windowsPath reaches (through ToSystemPath), with ".", ".." and
// every link resolved as far as the path exists (a link that leads to nothing existing is followed
// too) and the rest normalised by its names, as the system would follow it; "" when the system
// cannot resolve it.
std::string ResolveSystemPath(const std::string& windowsPath);

// True when path lies below folder, or with orEqual is folder itself; both are results of
// ResolveSystemPath (so a name that only begins like folder is not inside it).
bool SystemPathInside(const std::string& path, const std::string& folder, bool orEqual);

// True when a and b are equal with ASCII letters compared case-insensitively.
bool SameNameASCII(const std::string& a, const std::string& b);

// Orders a before b by names compared ASCII case-insensitively, ties broken by the bytes, so the
// order is total and stable. Used for listings.
bool NameLessASCII(const std::string& a, const std::string& b);

}  // namespace kura
