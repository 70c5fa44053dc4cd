/*
 * Passes a text through an outside program by way of a temporary file. OpenInEditor writes the
 * file, stamps it, lets RunEditorOnFile build the command and wait for the program, and compares a
 * second stamp to decide whether to read the file back. A runner must be set with SetProgramRunner
 * before that. EditInMemoWindow is a separate path that uses no file and gets its answer through
 * FormResult and FormParam.
 */
#include "app/core/external_editor.h"

#include <sys/stat.h>

#include <stdexcept>

#include "app/core/basic_settings.h"
#include "app/core/comma_lists.h"
#include "app/core/editor_settings.h"
#include "app/core/file_helpers.h"
#include "app/core/form_dispatch.h"
#include "app/core/form_state.h"
#include "app/core/section_texts.h"
#include "app/core/text_lines.h"
#include "app/core/ui.h"
#include "app/core/view_settings.h"
#include "platform/os_paths.h"
#include "platform/shell/shell_programs.h"
#include "platform/shell/whole_files.h"

namespace kiwa {
namespace {

// Not owned: nothing here deletes it, so the runner must outlive its use or be replaced with
// SetProgramRunner first.
IProgramRunner* gRunner = nullptr;

// The modification time and size of a file; equal stamps mean the file was left alone.
struct TFileStamp {
  bool exists = false;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  int64_t size = 0;
  bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const std::string& linuxPath) {
  TFileStamp stamp;
  struct stat info {};
  if (stat(linuxPath.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.seconds = info.st_mtim.tv_sec;
  stamp.nanoseconds = info.st_mtim.tv_nsec;
  stamp.size = info.st_size;
  return stamp;
}

// Deletes the file when the scope ends, however it ends.
class TFileRemover {
 public:
  explicit TFileRemover(std::string linuxPath) : path_(std::move(linuxPath)) {}
  ~TFileRemover() { ::remove(path_.c_str()); }
  TFileRemover(const TFileRemover&) = delete;
  TFileRemover& operator=(const TFileRemover&) = delete;

 private:
  std::string path_;
};

}  // namespace

IProgramRunner& ProgramRunner() {
  if (gRunner == nullptr) throw std::logic_error("no program runner set");
  return *gRunner;
}

void SetProgramRunner(IProgramRunner* runner) { gRunner = runner; }

std::string EditorTempFile(const std::string& mode) {
  return ProgramFolder + "\\kiwa3Temp" + mode + ".txt";
}

TEditorCommand EditorCommand(const std::string& editorList, int editorNo, const std::string& mode,
                             const std::string& file) {
  TEditorCommand command;
  const std::string entry = ReadSectionValue(editorList, "設定", std::to_string(editorNo), "");
  const std::string name = ReadListValue(entry, "プログラム名", "", ",");
  if (name.empty()) return command;
  const std::string folder = ReadListValue(entry, "パス", "", ",");
  // A bare name stays as it is, to be looked up in PATH; only a name with a folder is turned into
  // a system path.
  command.program =
      folder.empty() ? name : kura::ToSystemPath(WithTrailingBackslash(folder) + name);
  const std::string options = ReadListValue(entry, "オプション", "", ",");
  // With "/endesc;/ro /endesc", 訂正 gives the one argument /endesc, and 閲覧 gives the two arguments
  // /ro and /endesc.
  const std::string option = GetSepItem(options, ";", mode == "訂正" ? 1 : 2);
  for (const std::string& part : kura::SplitParameterText(option)) {
    if (!part.empty()) command.arguments.push_back(part);
  }
  command.arguments.push_back(kura::ToSystemPath(file));
  return command;
}

bool RunEditorOnFile(const std::string& mode, const std::string& file) {
  const TEditorCommand command = EditorCommand(EditorList, EditorNo, mode, file);
  if (command.program.empty()) {
    ShowBox("エディタ" + std::to_string(EditorNo) + "が設定されていません。");
    return false;
  }
  if (!ProgramRunner().RunAndWait(command.program, command.arguments)) {
    ShowBox("エディタを起動できませんでした。(" + command.program + ")");
    return false;
  }
  return true;
}

bool EditInMemoWindow(const std::string& mode, std::string& text) {
  // Cleared first, so that a true left by an earlier window is not taken for a save in this one.
  FormResult = false;
  if (!EtcFormOpen("メモ," + mode, text)) {
    ShowBox(
        "内蔵エディタ(メモ画面)はまだ使えません。エディタの設定で別のエディタを選んでください。");
    return false;
  }
  if (!FormResult) return false;
  text = FormParam;
  return true;
}

std::string OpenInEditor(const std::string& mode, const std::string& text) {
  const std::string file = EditorTempFile(mode);
  const std::string linuxPath = kura::ToSystemPath(file);
  // Stands before the write, so a file left by a failed write is removed too. It acts only when
  // the function ends, after the read below.
  TFileRemover remover(linuxPath);
  std::string written;
  for (const std::string& line : SplitLines(text)) written += line + "\n";
  kura::WriteWholeFile(file, written);
  // Taken after the write, as the function's own write would otherwise count as a change.
  const TFileStamp before = StampOf(linuxPath);
  if (!RunEditorOnFile(mode, file) || mode == "閲覧") return text;
  const TFileStamp after = StampOf(linuxPath);
  // A file the editor deleted counts as no edit. Saving the same content normally still moves the
  // time, so the text is then read back, with CR LF after each line.
  if (!after.exists || after == before) return text;
  std::string result;
  for (const std::string& line : SplitLines(kura::ReadWholeFile(file))) result += line + "\r\n";
  return result;
}

}  // namespace kiwa
