// Editing or showing a text in the external editor chosen by EditorNo from EditorList: the text
// goes into a temporary file of the program folder, the editor runs on it and is waited for, and
// in an editing mode the file is read back when the editor changed it. The temporary file is
// deleted in every case, also after an error.
//
// The file is written in UTF-8, one line per line of the text, as the desktop's editors expect;
// the text read back has every line followed by CR LF.
//
// Thread-safety: GUI thread only; SetProgramRunner at start-up.
#pragma once

#include <string>
#include <vector>

namespace kiwa {

// Runs a program and waits for its end (a QProcess in the program, which keeps the timers running
// and the windows from taking input while it waits).
class IProgramRunner {
 public:
  virtual ~IProgramRunner() = default;
  // Runs program (a Linux path, or a bare name looked up in PATH) with arguments; false when it
  // could not be started (its exit status does not count).
  virtual bool RunAndWait(const std::string& program,
                          const std::vector<std::string>& arguments) = 0;
};

// The runner in use; throws std::logic_error when none was set.
IProgramRunner& ProgramRunner();
void SetProgramRunner(IProgramRunner* runner);

// The command of an editor.
struct TEditorCommand {
  std::string program;  // "" when the list has no editor of that number
  std::vector<std::string> arguments;
};

// The temporary file of mode: ProgramFolder + "\kiwa3Temp" + mode + ".txt".
std::string EditorTempFile(const std::string& mode);

// The editor editorNo of editorList for mode on file (Windows form): the program named by
// プログラム名, preceded by the folder パス when that is given (a Windows-form path, turned into
// a Linux path); the option (item 1 of the ";" list オプション for the mode "訂正", else item 2),
// split at blanks (double quotes group), then the file's Linux path.
TEditorCommand EditorCommand(const std::string& editorList, int editorNo, const std::string& mode,
                             const std::string& file);

// Runs the editor EditorNo of EditorList for mode on file (Windows form) and waits for it to end.
// An editor that is not in the list or cannot be started says so in a box (caption "確認") and
// answers false.
bool RunEditorOnFile(const std::string& mode, const std::string& file);

// The built-in editor (editor 1): the memo window (form key "メモ," + mode) on text. True when the
// user saved there; text is then the saved text. When this build has no memo window a box (caption
// "確認") says that the built-in editor cannot be used yet, and the answer is false.
bool EditInMemoWindow(const std::string& mode, std::string& text);

// Edits (mode "訂正", or any mode of another caller but "閲覧") or shows (mode "閲覧") text in the
// editor EditorNo and returns the text: read back from the file when editing and the editor
// changed the file, else text unchanged. An editor that is not in the list or cannot be started
// leaves text unchanged and says so in a box (caption "確認"). A file that cannot be written or
// read raises (EInOutError).
std::string OpenInEditor(const std::string& mode, const std::string& text);

}  // namespace kiwa
