// Word list editing: tango.txt of the program folder in the editor the user chose, handed to a
// desktop editor in UTF-8 and kept in Shift-JIS afterwards where it can be.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/AD4PF.h"
#include "app/core/editor_settings.h"
#include "app/core/external_editor.h"
#include "app/core/form_state.h"
#include "app/core/record_entry_store.h"
#include "app/core/view_settings.h"
#include "tests/app/core/app_data_fixture.h"
#include "tests/support/file_bytes.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;

// An editor that records what it was started with and the bytes of the file it got, then writes
// replacement over the file (when not empty); it cannot be started when started is false.
class WordEditorDouble : public kiwa::IProgramRunner {
 public:
  bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments) override {
    std::string call = program;
    for (const std::string& argument : arguments) call += " " + argument;
    calls.push_back(call);
    if (!started) return false;
    seen = ReadFile(arguments.back());
    if (!replacement.empty()) WriteFile(arguments.back(), replacement);
    return true;
  }
  bool started = true;
  std::string replacement;
  std::string seen;
  std::vector<std::string> calls;
};

// A memo window that adds a line to the text it gets and is saved.
class MemoWindowDouble : public ScriptedUi {
 public:
  bool OpenForm(const std::string& window) override {
    opened.push_back(window + " " + kiwa::FormParam2 + " " + kiwa::FormParam);
    kiwa::FormParam += "\r\n出張";
    kiwa::FormResult = true;
    return true;
  }
  std::vector<std::string> opened;
};

// Shift-JIS bytes of "会議\r\n" and "会議\r\n出張\r\n".
const std::string kMeetingSjis = "\x89\xef\x8b\x63\r\n";
const std::string kMeetingTripSjis = "\x89\xef\x8b\x63\r\n\x8f\x6f\x92\xa3\r\n";

class WordListEditTest : public AppDataTest {
 protected:
  WordListEditTest() {
    kiwa::SetProgramRunner(&editor_);
    kiwa::EditorList =
        "[設定]\r\n1=名前=内臓エディタ,プログラム名=標準\r\n2=名前=試験,プログラム名=ed,"
        "オプション=-e;-v\r\n[END]";
    kiwa::EditorNo = 2;
  }
  ~WordListEditTest() override {
    kiwa::SetProgramRunner(nullptr);
    kiwa::EditorList.clear();
    kiwa::EditorNo = 1;
  }
  fs::path wordFile() const { return folder_.Path() / "program" / "tango.txt"; }
  std::string words() {
    std::string text, message;
    kiwa::ReadWordListFile(text, message);
    return text + message;
  }

  WordEditorDouble editor_;
};

TEST_F(WordListEditTest, AShiftJisListIsEditedInUtf8AndKeptInShiftJis) {
  WriteFile(wordFile(), kMeetingSjis);
  editor_.replacement = "会議\n出張\n";
  EXPECT_EQ(kiwa::AD4->Tangohensyu("tango"), 1);
  EXPECT_EQ(editor_.calls, (std::vector<std::string>{"ed -e " + wordFile().string()}));
  EXPECT_EQ(editor_.seen, "会議\r\n");
  EXPECT_EQ(ReadFile(wordFile()), kMeetingTripSjis);
  EXPECT_EQ(words(), "会議\r\n出張");
  EXPECT_TRUE(ui_.boxes.empty());
}

// A missing list is made empty first; a word Shift-JIS lacks keeps the list in UTF-8, which the
// word list still reads; an editor's byte-order mark is dropped.
TEST_F(WordListEditTest, AMissingListIsMadeAndAWordBeyondShiftJisKeepsItInUtf8) {
  editor_.replacement = "\xEF\xBB\xBF𠮷野家\n";
  kiwa::AD4->Tangohensyu("tango");
  EXPECT_EQ(editor_.seen, "");
  EXPECT_EQ(ReadFile(wordFile()), "𠮷野家\r\n");
  EXPECT_EQ(words(), "𠮷野家");
}

TEST_F(WordListEditTest, AnEditorThatCannotStartSaysSoAndLeavesTheList) {
  WriteFile(wordFile(), kMeetingSjis);
  editor_.started = false;
  kiwa::AD4->Tangohensyu("tango");
  EXPECT_EQ(ui_.boxes, (std::vector<std::string>{"エディタを起動できませんでした。(ed)"}));
  EXPECT_EQ(ReadFile(wordFile()), kMeetingSjis);
}

// Editor 1 is the memo window: its saved text becomes the list; while this build has none, a box
// says so and the list stays as it is.
TEST_F(WordListEditTest, TheBuiltInEditorIsTheMemoWindow) {
  kiwa::EditorNo = 1;
  WriteFile(wordFile(), kMeetingSjis);
  kiwa::AD4->Tangohensyu("tango");
  EXPECT_EQ(ui_.boxes,
            (std::vector<std::string>{"内蔵エディタ(メモ画面)はまだ使えません。エディタの"
                                      "設定で別のエディタを選んでください。"}));
  EXPECT_EQ(ReadFile(wordFile()), kMeetingSjis);

  MemoWindowDouble memo;
  kiwa::SetUi(&memo);
  kiwa::AD4->Tangohensyu("tango");
  EXPECT_EQ(memo.opened, (std::vector<std::string>{"TMemoF 編集 会議"}));
  EXPECT_EQ(ReadFile(wordFile()), kMeetingTripSjis);
  EXPECT_TRUE(editor_.calls.empty());
  kiwa::SetUi(&ui_);
}

}  // namespace
}  // namespace kiwa_test
