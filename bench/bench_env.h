// Benchmark support: settings read from the environment and the scratch folder a run works in.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kiwa_bench {

// The whole number in the environment variable name, or fallback when it is not set.
inline int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atoi(text) : fallback;
}

// The text in the environment variable name ("" when it is not set).
inline std::string EnvText(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? text : "";
}

// A new folder under the system's temporary folder with the named subfolders, its "root"
// subfolder made the program's root (KIWA3_ROOT); empty when it cannot be made.
inline std::filesystem::path MakeBenchFolder(std::initializer_list<const char*> subfolders) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kiwa3-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  const std::filesystem::path folder = pattern;
  std::filesystem::create_directories(folder / "root");
  for (const char* subfolder : subfolders) std::filesystem::create_directories(folder / subfolder);
  setenv("KIWA3_ROOT", (folder / "root").c_str(), 1);
  return folder;
}

}  // namespace kiwa_bench
