/*
 * Checks text operations on Windows-style paths: adding and removing backslashes, replacing
 * extensions, and classifying database names. The helpers differ in whether they trim spaces and
 * in how many backslashes they remove, and the cases pin down those differences.
 */
#include "engine/library/paths.h"

#include <gtest/gtest.h>

namespace kura {
namespace {

TEST(Paths, Backslashes) {
  EXPECT_EQ(ForwardToBackSlashes(" c:/d/x/ "), " c:\\d\\x\\ ");
  EXPECT_EQ(ExcludeTrailingBackslash(ForwardToBackSlashes("c:/d/x/")), "c:\\d\\x");
  // Including a backslash trims the path first and does not double an existing one, and a blank
  // path stays empty. The Exclude functions remove a single backslash, the Strip functions the
  // whole run.
  EXPECT_EQ(IncludeTrailingBackslash(" c:\\data "), "c:\\data\\");
  EXPECT_EQ(IncludeTrailingBackslash("c:\\data\\"), "c:\\data\\");
  EXPECT_EQ(IncludeTrailingBackslash("  "), "");
  EXPECT_EQ(ExcludeTrailingBackslash("c:\\data\\\\"), "c:\\data\\");
  EXPECT_EQ(ExcludeLeadingBackslash("\\\\server"), "\\server");
  EXPECT_EQ(StripTrailingBackslashes("a\\\\\\"), "a");
  EXPECT_EQ(StripLeadingBackslashes("\\\\a\\"), "a\\");
  EXPECT_EQ(StripBackslashes(" \\\\a\\b\\\\ "), "a\\b");
}

TEST(Paths, Extensions) {
  // A dot inside a directory name does not start an extension. When an extension is given, only
  // that one is removed, ignoring case.
  EXPECT_EQ(RemoveFileExtension("c:\\data.dir\\table"), "c:\\data.dir\\table");
  EXPECT_EQ(RemoveFileExtension("c:\\data.dir\\table.dat", ".DAT"), "c:\\data.dir\\table");
  EXPECT_EQ(RemoveFileExtension("table.idx", ".dat"), "table.idx");
  EXPECT_EQ(RemoveFileExtension("table.idx"), "table");
  EXPECT_EQ(RemoveFileExtension(" table.dat "), " table");  // no trimming

  // The new extension replaces the old one only if the name ends in it; otherwise it is appended.
  EXPECT_EQ(ForceFileExtension("table.tmp", ".dat", ".dbk"), "table.tmp.dbk");
  EXPECT_EQ(ForceFileExtension(" table.dat ", ".dat", ".dbk"), "table.dbk");
  EXPECT_EQ(ForceFileExtension("TABLE.DAT", ".dat", ".dbk"), "TABLE.dbk");
  EXPECT_EQ(ForceFileExtension("c:\\x.y\\table", "", ".dat"), "c:\\x.y\\table.dat");

  EXPECT_EQ(ExtractFileNameNoExt("c:\\data\\table.dat"), "table");
  EXPECT_EQ(ExtractFileNameNoExt("c:table.dat", ".idx"), "table.dat");
  EXPECT_EQ(ExtractFileNameNoExt("table"), "table");
}

TEST(Paths, NamesOfDatabasesAndTables) {
  // A colon or a backslash makes a name qualified; a forward slash does not.
  EXPECT_TRUE(IsPathQualified("c:data"));
  EXPECT_TRUE(IsPathQualified("data\\x"));
  EXPECT_FALSE(IsPathQualified(" yotei_t "));
  EXPECT_FALSE(IsPathQualified("a/b"));
  // Spaces, backslashes and case are ignored, but the whole remaining name must match.
  EXPECT_TRUE(IsMemoryDatabaseName(" \\memory\\ "));
  EXPECT_TRUE(IsMemoryDatabaseName("MEMORY"));
  EXPECT_FALSE(IsMemoryDatabaseName("Memory2"));
}

}  // namespace
}  // namespace kura
