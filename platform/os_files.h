// Files opened by handle, with the share modes of the original platform.
//
// A TFileHandle is the Linux file descriptor widened to 64 bits; kInvalidFileHandle (-1) means the
// call failed, and the reason is then in GetLastOSError()/LastOSErrorCode() (os_errors.h). Names
// are Windows-form paths, translated by ToSystemPath (os_paths.h). Byte-range locks are in
// os_file_locks.h, attributes, listings and folders in os_file_info.h.
//
// Share modes are kept between handles and between processes: an exclusive open makes every other
// open of the file fail, and an existing shared open makes an exclusive open, a create, a delete or
// a rename of the file fail, all at once with a sharing violation (EAGAIN, engine code 11013). They
// rest on advisory flock locks, so they hold among programs using this layer on a local file
// system.
//
// Thread-safety: every routine may be called from any thread; one handle must not be closed while
// another thread still uses it. A handle's file pointer is shared by everyone using the handle.
#pragma once

#include <cstdint>
#include <string>

namespace kura {

using TFileHandle = int64_t;
constexpr TFileHandle kInvalidFileHandle = -1;

// Opens the existing file name for reading (readOnly) or reading and writing, shared for reading
// and writing with other openers, or alone when exclusive. temporary and hidden are attributes of
// the original platform without meaning here; they are accepted and ignored. Opening for writing a
// file whose mode has no write bit fails with EACCES, as a read-only attribute would; a folder
// cannot be opened (EISDIR). Returns the handle, or kInvalidFileHandle; on success modeReadOnly
// (when given) tells whether the file's mode has no write bit.
TFileHandle OpenFileHandle(const std::string& name, bool readOnly, bool exclusive, bool temporary,
                           bool hidden, bool* modeReadOnly = nullptr);

// Creates name for reading and writing, held alone, replacing (emptying) an existing file of that
// name unless another handle has it open (EAGAIN) or its mode has no write bit (EACCES). The file
// is made with the name as given. temporary and hidden are ignored, except that the folder entry of
// a new file that is neither temporary nor scratch (a throwaway file that a crash may lose) is made
// durable at once. Returns the handle, or kInvalidFileHandle.
TFileHandle CreateFileHandle(const std::string& name, bool temporary, bool hidden,
                             bool scratch = false);

// Closes handle and drops every byte-range lock it held. True on success.
bool CloseFileHandle(TFileHandle handle);

// Deletes the file name. Fails with EAGAIN while any handle has it open, with EACCES when its mode
// has no write bit or it is a folder. True on success.
bool DeleteFileByName(const std::string& name);

// Renames or moves the file (or folder) oldName to newName on the same file system. Never replaces
// anything: fails with EEXIST when newName exists, also when it differs only in case from an
// existing name of another file; a change of case only of one file is allowed. Fails with EAGAIN
// while any handle has oldName open. The file is held as by an exclusive open until the call
// returns, so an open of newName made at once after the move may meet a sharing violation (EAGAIN),
// for readers and writers alike. True on success.
bool RenameFileByName(const std::string& oldName, const std::string& newName);

// Moves the file pointer by distance from the start (origin 0), the current position (1) or the end
// (2). Returns the new position and clears the last system error; on failure returns -1 (so the
// low 32 bits are all ones) and the last system error tells why.
int64_t SeekFileHandle(TFileHandle handle, int origin, int64_t distance);

// The size of the open file in bytes, the file pointer left where it is; -1 on failure (the last
// system error tells why).
int64_t FileHandleSize(TFileHandle handle);

// Reads up to count bytes at the file pointer into buffer and advances the pointer. Returns the
// bytes read (fewer only at the end of the file), or -1.
int64_t ReadFileHandle(TFileHandle handle, void* buffer, int64_t count);

// Writes count bytes from buffer at the file pointer and advances the pointer. Returns count, or
// -1.
int64_t WriteFileHandle(TFileHandle handle, const void* buffer, int64_t count);

// Reads up to count bytes at offset into buffer; the file pointer stays where it is. Returns the
// bytes read (fewer only at the end of the file), or -1.
int64_t ReadFileHandleAt(TFileHandle handle, int64_t offset, void* buffer, int64_t count);

// Writes count bytes from buffer at offset; the file pointer stays where it is. Returns count, or
// -1.
int64_t WriteFileHandleAt(TFileHandle handle, int64_t offset, const void* buffer, int64_t count);

// Makes the file end at the file pointer. True on success.
bool TruncateFileHandle(TFileHandle handle);

// Forces the file's data and size to disk. True on success.
bool FlushFileHandle(TFileHandle handle);

// Starts writing the file's changed pages to disk without waiting for them, so that a later
// FlushFileHandle has less left to wait for. Promises nothing about durability: only
// FlushFileHandle does. True when the writing was started (or there was nothing to start).
bool StartFlushFileHandle(TFileHandle handle);

}  // namespace kura
