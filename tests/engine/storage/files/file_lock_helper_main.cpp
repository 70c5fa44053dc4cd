// The second process of the range-lock tests: opens the file through the engine's file layer and
// tries one lock.  file_lock NAME OFFSET LENGTH  exits 0 when locked, 13 when refused, else the
// registry's code - 11000.
#include <cstdlib>
#include <string>

#include "engine/library/engine_error.h"
#include "engine/storage/files/engine_file.h"

int main(int argc, char** argv) {
  if (argc != 4) return 99;
  kura::TFileServices services;
  kura::TEngineFile file(services, argv[1], false);
  try {
    file.Open();
  } catch (const kura::EKuraEngineError& error) {
    return error.ErrorCode() - 11000;
  }
  bool locked =
      file.LockRegion(true, std::strtoll(argv[3], nullptr, 10), std::strtoll(argv[2], nullptr, 10));
  return locked ? 0 : 13;
}
