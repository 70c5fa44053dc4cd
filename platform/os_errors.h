// The last system error of the calling thread, and its mapping onto engine error codes.
//
// Every routine of the operating-system layer that fails records the errno value that explains the
// failure here before it returns; routines that succeed leave the value alone (except where a
// routine's contract says otherwise). Callers read it at once after the failed call, before calling
// anything else of this layer. A share-mode or byte-range lock conflict is recorded as EAGAIN,
// which maps to KURA_OSEACCES like the sharing violation of the original platform.
//
// Thread-safety: the value is thread-local; every routine may be called from any thread.
#pragma once

namespace kura {

// The errno value recorded by the last failing routine of this layer on the calling thread; 0 when
// none has failed yet (or a routine cleared it).
int GetLastOSError();

// Records errorNumber (an errno value) as the calling thread's last system error.
void SetLastOSError(int errorNumber);

// Maps an errno value onto an engine error code (os_error_codes.h):
// ENOENT, ENOTDIR -> 11010; EMFILE, ENFILE -> 11012; EACCES, EPERM, EEXIST, EBUSY, EROFS, EISDIR,
// EAGAIN -> 11013; EBADF -> 11014; ENOMEM -> 11016; ENODEV, ENXIO -> 11023; EXDEV -> 11025;
// anything else (0 included) -> 11047.
int OSErrorToEngineCode(int errorNumber);

// OSErrorToEngineCode(GetLastOSError()).
int LastOSErrorCode();

}  // namespace kura
