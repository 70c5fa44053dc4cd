// Whole-file copies, compressed or raw, between registered files and into or out of streams.
//
// The compressed form: the 16-byte MD5 digest of "KURA_COMP", one byte holding the compression
// level (1..9), then blocks, each a 4-byte little-endian length n followed by n bytes: one chunk
// of at most 65536 source bytes compressed whole. No end marker and no total length are written;
// a reader of a stream must know the uncompressed length. Level 0 writes the source bytes as they
// are, without header.
//
// Every routine returns 0 or a negative engine error code (-9217 short read, -9218 short write, or
// a registry code); compression failures are raised as 15001 / 15002. Each file involved is held
// under its handle lock for the whole copy.
//
// Thread-safety: safe from any thread; the files are locked as said.
#pragma once

#include <cstdint>
#include <string>

#include "engine/library/engine_error_codes.h"
#include "engine/library/md5.h"
#include "engine/storage/files/base_file.h"
#include "engine/storage/files/file_services.h"

namespace kura {

// Bytes of one chunk of a copy.
constexpr int64_t kCopyChunkSize = 65536;

// Reports progress of a copy: fileName is the source for copies out, the destination for copies
// in; percent 0..100.
using TCopyProgressProc = void (*)(void* userData, const std::string& fileName, int percent);

// How a copy reports: every progressStep percent (0 reports every chunk), through proc (may be
// nullptr) with userData.
struct TCopyProgress {
  int progressStep = 0;
  TCopyProgressProc proc = nullptr;
  void* userData = nullptr;
};

// The digest that starts the compressed form.
const TMD5Digest& CompressedCopyDigest();

// Copies source (from its start) into a new registered file destName (created, closed at the end).
int32_t CopyFileToFile(TFileServices& services, TBaseFile* source, int32_t sourceHandle,
                       const TCopyProgress& progress, int level, const std::string& destName,
                       bool destInMemory);

// Replaces the contents of destination with the registered file sourceName, compressed or raw
// (told by its first 16 bytes). sourceName is opened exclusively for the copy.
int32_t CopyFileFromFile(TFileServices& services, TBaseFile* destination, int32_t destinationHandle,
                         const TCopyProgress& progress, const std::string& sourceName,
                         bool sourceInMemory);

// Appends source (from its start) at the stream's current position.
int32_t CopyFileIntoStream(TFileServices& services, TBaseFile* source, int32_t sourceHandle,
                           const TCopyProgress& progress, int level, TBaseFile* stream,
                           int32_t streamHandle);

// Replaces the contents of destination with byteCount bytes read from the stream's current
// position (compressed or raw, told by the 16 bytes there).
int32_t CopyFileOutOfStream(TFileServices& services, TBaseFile* destination,
                            int32_t destinationHandle, const TCopyProgress& progress,
                            int64_t byteCount, TBaseFile* stream, int32_t streamHandle);

// Reads past one copied file of byteCount bytes at the stream's current position.
int32_t SkipFileInStream(TFileServices& services, TBaseFile* stream, int32_t streamHandle,
                         int64_t byteCount);

}  // namespace kura
