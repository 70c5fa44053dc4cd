/*
 * Checks how a string list turns into text and back, when it announces changes, and how name=value
 * lines are found and edited. Round trips go through a second list or a memory stream and are
 * compared with Equals.
 */
#include "platform/dataset/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/memory_stream.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {
namespace {

// Counts the change notices of a list.
struct NoticeCounter {
  // The callbacks capture this, so a counter must outlive further changes to its list, and a copy
  // of it would not receive the counts.
  explicit NoticeCounter(TStringList& list) {
    list.OnChanging = [this](TObject*) { ++changing; };
    list.OnChange = [this](TObject*) { ++changed; };
  }
  int changing = 0;
  int changed = 0;
};

// A CR LF pair is one break, while a lone CR or LF is one each, so "x\n\ry" has an empty line in
// the middle. A final break ends the last line and adds no empty one.
TEST(StringListTest, TextSplitsAtEveryLineBreakAndJoinsWithCrLf) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
    const char* rebuilt;
  } cases[] = {
      {"", {}, ""},
      {"a", {"a"}, "a\r\n"},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}, "a\r\nb\r\nc\r\nd\r\n"},
      {"a\r\n", {"a"}, "a\r\n"},
      {"a\r\n\r\n", {"a", ""}, "a\r\n\r\n"},
      {"\n\n", {"", ""}, "\r\n\r\n"},
      {"x\n\ry", {"x", "", "y"}, "x\r\n\r\ny\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(list.Lines(), c.lines);
    EXPECT_EQ(list.Text(), c.rebuilt);
    TStringList again(list.Text());
    EXPECT_TRUE(again.Equals(list));
  }
}

TEST(StringListTest, OneChangeNoticePerOperation) {
  TStringList list;
  NoticeCounter notices(list);
  list.SetText("a\r\nb\r\nc");
  EXPECT_EQ(notices.changing, 1);
  EXPECT_EQ(notices.changed, 1);
  list.Add("d");
  list.Insert(0, "z");
  list.Delete(1);
  // One notice from SetText plus one each for Add, Insert and Delete.
  EXPECT_EQ(notices.changed, 4);
  list.Clear();
  EXPECT_EQ(notices.changed, 5);
  list.Clear();  // nothing to clear: no notice
  EXPECT_EQ(notices.changed, 5);

  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("1");
  list.Add("2");
  list.EndUpdate();
  EXPECT_EQ(notices.changed, 5);
  // Only the outermost EndUpdate sends the notice, and both adds count as one.
  list.EndUpdate();
  EXPECT_EQ(notices.changed, 6);
  EXPECT_EQ(notices.changing, 6);

  TStringList other("p\r\nq");
  list.Assign(other);
  EXPECT_EQ(notices.changed, 7);
  EXPECT_EQ(list.Text(), "p\r\nq\r\n");
}

TEST(StringListTest, NamesValuesAndIndexes) {
  TStringList list("[設定]\r\n命令=追加\r\nid=0\r\nx");
  EXPECT_EQ(list.Values("命令"), "追加");
  // Names are matched without regard to case, whereas IndexOf tells "x" from "X".
  EXPECT_EQ(list.Values("ID"), "0");
  EXPECT_EQ(list.Values("x"), "");
  EXPECT_EQ(list.IndexOf("x"), 3);
  EXPECT_EQ(list.IndexOf("X"), -1);
  list.SetValue("id", "5");
  EXPECT_EQ(list[2], "id=5");
  list.SetValue("new", "v");
  EXPECT_EQ(list[4], "new=v");
  // Setting an empty value removes the line, so five lines become four and index 4 is out of
  // range.
  list.SetValue("new", "");
  EXPECT_EQ(list.Count(), 4u);
  EXPECT_THROW(list.Get(4), EListError);
  EXPECT_THROW(list.Delete(9), EListError);
  EXPECT_EQ(TStringList("a\r\nb c\r\nd,e").CommaText(), "a,\"b c\",\"d,e\"");
}

TEST(StringListTest, StreamsTheText) {
  TStringList list("一\r\n二");
  TMemoryStream stream;
  list.SaveToStream(stream);
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(list.Text().size()));
  stream.SetPosition(0);
  TStringList read;
  read.LoadFromStream(stream);
  EXPECT_TRUE(read.Equals(list));
}

}  // namespace
}  // namespace kura
