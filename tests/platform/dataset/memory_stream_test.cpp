/*
 * Drives an in-memory byte stream through writes, seeks, resizes and copies, and compares its
 * contents as whole byte strings. The steps within a test depend on one another, because reads and
 * writes share one position and later expectations rely on where it was left.
 */
#include "platform/dataset/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dataset/sys_exceptions.h"

namespace kura {
namespace {

std::string content(const TMemoryStream& stream) {
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

TEST(MemoryStreamTest, ReadWriteSeekAndSize) {
  TMemoryStream stream;
  stream.WriteBuffer("abcdef", 6);
  EXPECT_EQ(stream.Position(), 6);
  // Two back from the end of six bytes is position 4, so asking for 8 yields "ef". Read may fall
  // short, but ReadBuffer raises.
  EXPECT_EQ(stream.Seek(-2, soEnd), 4);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 8), 2u);
  EXPECT_STREQ(buffer, "ef");
  EXPECT_EQ(stream.Read(buffer, 8), 0u);
  EXPECT_THROW(stream.ReadBuffer(buffer, 1), EStreamError);

  // Writing beyond the end fills the gap with zeros.
  stream.Seek(8, soBeginning);
  stream.WriteBuffer("x", 1);
  EXPECT_EQ(content(stream), std::string("abcdef\0\0x", 9));

  // The position was 9, past the new end, so shrinking pulls it back to 3. Growing later leaves it
  // at 1.
  stream.SetSize(3);
  EXPECT_EQ(stream.Position(), 3);
  EXPECT_EQ(content(stream), "abc");
  stream.SetPosition(1);
  stream.SetSize(5);
  EXPECT_EQ(stream.Position(), 1);
  EXPECT_EQ(content(stream), std::string("abc\0\0", 5));
}

TEST(MemoryStreamTest, NegativePositionRaisesAndKeepsThePosition) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  stream.SetPosition(1);
  EXPECT_THROW(stream.Seek(-2, soCurrent), EStreamError);
  EXPECT_THROW(stream.SetPosition(-1), EStreamError);
  EXPECT_THROW(stream.Seek(-4, soEnd), EStreamError);
  EXPECT_THROW(stream.SetSize(-1), EStreamError);
  EXPECT_EQ(stream.Position(), 1);
}

TEST(MemoryStreamTest, LoadAndSaveAndCopy) {
  TMemoryStream source;
  source.WriteBuffer("hello", 5);
  TMemoryStream copy;
  copy.LoadFromStream(source);  // from the start, whatever the source's position
  EXPECT_EQ(content(copy), "hello");
  EXPECT_EQ(copy.Position(), 0);
  TMemoryStream target;
  target.WriteBuffer(">", 1);
  copy.SaveToStream(target);
  EXPECT_EQ(content(target), ">hello");
  TMemoryStream copied;
  // A count of 0 copies the whole source.
  EXPECT_EQ(copied.CopyFrom(source, 0), 5);
  EXPECT_EQ(content(copied), "hello");
  copied.Clear();
  EXPECT_EQ(copied.Size(), 0);
}

}  // namespace
}  // namespace kura
