// Test fixture support: a fresh temporary folder per test, with KIWA3_ROOT pointing into it so that
// Windows-form paths ("c:\...") land inside the folder. Removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kiwa_test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiwa3-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
    std::filesystem::create_directories(path_ / "root");
    setenv("KIWA3_ROOT", (path_ / "root").c_str(), 1);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The Linux path of the folder.
  const std::filesystem::path& Path() const { return path_; }
  // The Linux folder that the drive c: maps onto.
  std::filesystem::path DriveC() const { return path_ / "root" / "c"; }

 private:
  std::filesystem::path path_;
};

}  // namespace kiwa_test
