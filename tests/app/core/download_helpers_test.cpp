/*
 * Runs the download helpers against a small HTTP server on loopback that serves a temporary
 * folder, so no outside network is needed. Paths on drive c: lead into the same temporary folder,
 * where the tests read back what was saved. A failed transfer answers false, while a target that
 * cannot be written raises an error. The site base and the probe address are global settings,
 * which the tests point at the local server.
 */
#include "app/core/download_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/core/app_errors.h"
#include "app/core/app_settings.h"
#include "platform/http/http_client.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_folder.h"

namespace kiwa {
namespace {

namespace fs = std::filesystem;

// Makes bytes that run through all 256 values, zero and line ends included. The i / 256 part
// shifts each block by one, so byte 0 is 0 and byte 256 is 1, and a lost or repeated block shows
// up.
std::string Body(size_t size) {
  std::string body;
  for (size_t i = 0; i < size; ++i) body += static_cast<char>((i * 7 + i / 256) % 256);
  return body;
}

using kiwa_test::ReadFile;
using kiwa_test::WriteFile;

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() : server_(folder_.Path() / "site") {
    fs::create_directories(folder_.Path() / "site" / "sorakaze" / "kiwa3");
    fs::create_directories(folder_.DriveC() / "temp");
    // An empty body is included because it must count as a success, not as a failed fetch.
    for (size_t size : {0, 1000, 2500}) {
      WriteFile(folder_.Path() / "site" / ("b" + std::to_string(size)), Body(size));
    }
  }
  // Both addresses outlive the test, so they are cleared for the next one.
  ~DownloadTest() override {
    SetWebSiteBase("");
    SetInternetProbeUrl("");
  }

  // The names in c:\temp, to see that no partial or temporary file stays behind.
  std::vector<std::string> TempNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.DriveC() / "temp")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // The server is built from this folder's path, so the folder must be declared first. It is then
  // also destroyed last, after the server that reads from it.
  kiwa_test::TempFolder folder_;
  kiwa_test::LoopbackHttpServer server_;
};

TEST_F(DownloadTest, BodiesArriveExactly) {
  for (size_t size : {0, 1000, 2500}) {
    std::string url = server_.BaseUrl() + "b" + std::to_string(size);
    std::string text = "previous";
    EXPECT_TRUE(DownloadToString(url, text)) << size;
    EXPECT_EQ(text, Body(size)) << size;
    EXPECT_TRUE(DownloadToFile(url, "c:\\temp\\got.bin")) << size;
    EXPECT_EQ(ReadFile(folder_.DriveC() / "temp" / "got.bin"), Body(size)) << size;
  }
  // All three sizes went to the same name, so one file is left if each download replaced the one
  // before.
  EXPECT_EQ(TempNames(), std::vector<std::string>{"got.bin"});
}

// A failed file download must neither create the target nor damage an existing one, so the old
// file may be replaced only after the whole body has arrived. The text fetch instead empties the
// caller's variable, and its previous contents are lost.
TEST_F(DownloadTest, FailuresGiveFalseAndLeaveNoPartialFile) {
  WriteFile(folder_.DriveC() / "temp" / "kept.bin", "old contents");
  for (std::string path : {"missing", "drop/700"}) {
    std::string url = server_.BaseUrl() + path;
    EXPECT_FALSE(DownloadToFile(url, "c:\\temp\\new.bin")) << path;
    EXPECT_FALSE(DownloadToFile(url, "c:\\temp\\kept.bin")) << path;
    std::string text = "previous";
    EXPECT_FALSE(DownloadToString(url, text)) << path;
    EXPECT_EQ(text, "") << path;
  }
  EXPECT_EQ(ReadFile(folder_.DriveC() / "temp" / "kept.bin"), "old contents");
  EXPECT_EQ(TempNames(), std::vector<std::string>{"kept.bin"});
  // Nobody listening.
  std::string text;
  EXPECT_FALSE(DownloadToString("http://127.0.0.1:1/x", text));
  EXPECT_FALSE(DownloadToFile("http://127.0.0.1:1/x", "c:\\temp\\new.bin"));
}

TEST_F(DownloadTest, OnlyTheFileDownloadFollowsRedirects) {
  std::string url = server_.BaseUrl() + "redirect/b1000";
  EXPECT_TRUE(DownloadToFile(url, "c:\\temp\\r.bin"));
  EXPECT_EQ(ReadFile(folder_.DriveC() / "temp" / "r.bin"), Body(1000));
  // The text fetch does not follow: the redirect's own body is no file of the site.
  std::string text = "previous";
  EXPECT_FALSE(DownloadToString(url, text));
  EXPECT_EQ(text, "");
}

// The file download, the text fetch and the probe each send different headers. ASSERT is used
// because after a failed request the last headers could belong to an earlier one.
TEST_F(DownloadTest, AgentNames) {
  std::string text;
  ASSERT_TRUE(DownloadToFile(server_.BaseUrl() + "b0", "c:\\temp\\a.bin"));
  EXPECT_NE(server_.LastRequestHeaders().find("User-Agent: MyApp\r\n"), std::string::npos);
  ASSERT_TRUE(DownloadToString(server_.BaseUrl() + "b0", text));
  EXPECT_EQ(server_.LastRequestHeaders().find("User-Agent"), std::string::npos);
  SetInternetProbeUrl(server_.BaseUrl() + "b1000");
  EXPECT_TRUE(InternetReachable());
  EXPECT_NE(server_.LastRequestHeaders().find("User-Agent: CIAAgent\r\n"), std::string::npos);
  EXPECT_NE(server_.LastRequestHeaders().find("Cache-Control: no-cache"), std::string::npos);
}

TEST_F(DownloadTest, InternetReachableAsksTheProbePage) {
  SetInternetProbeUrl(server_.BaseUrl() + "missing");
  EXPECT_FALSE(InternetReachable());
  SetInternetProbeUrl("http://127.0.0.1:1/");
  EXPECT_FALSE(InternetReachable());
}

TEST_F(DownloadTest, FilesOfTheMakersSite) {
  SetWebSiteBase(server_.BaseUrl());
  WriteFile(folder_.Path() / "site" / "sorakaze" / "set.ini", "[キワ３]\r\nver=30131\r\n");
  WriteFile(folder_.Path() / "site" / "sorakaze" / "kiwa3" / "Calender.txt", "暦");
  EXPECT_EQ(WebRootFileUrl("set.ini"), server_.BaseUrl() + "sorakaze/set.ini");
  // The folder may be given with or without its closing slash, and the address has a single one
  // either way.
  for (const char* folder : {"kiwa3", "kiwa3/"}) {
    EXPECT_EQ(WebFileUrl(folder, "Calender.txt"),
              server_.BaseUrl() + "sorakaze/kiwa3/Calender.txt");
  }
  std::string text;
  EXPECT_TRUE(DownloadToString(WebRootFileUrl("set.ini"), text));
  EXPECT_EQ(text, "[キワ３]\r\nver=30131\r\n");
  EXPECT_TRUE(DownloadToString(WebFileUrl("kiwa3", "Calender.txt"), text));
  EXPECT_EQ(text, "暦");
  // This base lacks the closing slash that the server's own address has, so one must be added when
  // joining.
  SetWebSiteBase("http://127.0.0.1:1");
  EXPECT_EQ(WebRootFileUrl("verup.exe"), "http://127.0.0.1:1/sorakaze/verup.exe");
}

// Data keeps arriving slowly, so a limit on silence alone might not end the fetch; the limit on
// the total time has to. It is 1 second, and the bound of 4 leaves room for a slow machine.
TEST_F(DownloadTest, ATricklingServerCannotHoldAFetchBeyondItsTimeLimit) {
  kura::THttpRequest request;
  request.url = server_.BaseUrl() + "trickle/1000";
  request.totalTimeoutSeconds = 1;
  std::string body, error;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(kura::HttpGetText(request, body, error));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_NE(error.find("trickle/1000"), std::string::npos) << error;
}

// The server delivers the body, but the folder is missing on the local side, so the caller gets an
// exception instead of false.
TEST_F(DownloadTest, AFileThatCannotBeWrittenIsAnInOutError) {
  EXPECT_THROW(DownloadToFile(server_.BaseUrl() + "b1000", "c:\\no such folder\\x.bin"),
               EInOutError);
}

}  // namespace
}  // namespace kiwa
