// Resolving the folders a path is confined to, often and cheaply.
//
// The database server checks the paths of its clients' statements against its database folders
// for every statement; resolving each folder anew (every link of every component read) costs more
// than many a statement itself. A folder's resolved form is kept with the identity (device and
// inode) of the folder it reached, and is used again only while the folder's path still reaches
// that same folder and the kept form still names it: a link changed to lead elsewhere, or a
// folder replaced, is resolved anew.
//
// Thread-safety: safe to call from any thread.
#pragma once

#include <string>

namespace kura {

// What ResolveSystemPath(windowsPath) answers, for a path that names a folder: an existing one is
// answered from what an earlier call resolved while that still names the folder the path reaches;
// any other path is resolved anew each time.
std::string ResolveSystemFolder(const std::string& windowsPath);

}  // namespace kura
