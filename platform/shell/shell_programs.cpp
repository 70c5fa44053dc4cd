/*
 * Launches child processes from Windows-style names and parameter text, and either leaves them
 * running or polls until they end. Each launch builds an argument list with the program first and
 * passes it to Spawn; the resulting pid then has one waiter, the thread of ReapLater or the loop
 * of StartProgramAndWait. No shell is involved, so wildcards and variables in the parameters are
 * not expanded.
 */
#include "platform/shell/shell_programs.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/os_paths.h"

extern char** environ;

namespace kura {
namespace {

// The program as the system sees it: a path is translated, a bare name stays for the $PATH search.
std::string SystemProgram(const std::string& program) {
  // A colon counts as a path mark too, so C:tool.exe is translated although it has no slash.
  if (program.find_first_of("\\/:") == std::string::npos) return program;
  return ToSystemPath(program);
}

// Starts argv[0] with argv; the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& workingFolder) {
  std::vector<char*> argv;
  // The pointers lead into the strings of arguments, which must stay unchanged until the spawn
  // call returns.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string folder = workingFolder.empty() ? "" : ToSystemPath(workingFolder);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  // posix_spawnp reports a program that cannot be run as an exit status 127 of the child.
  return pid;
}

// Waits for pid in a detached thread so the finished child leaves no zombie.
void ReapLater(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

// Quotes toggle grouping and are dropped, while hasPart records that a part has begun even if it
// is still empty. So a "b c" "" gives a, b c and an empty part, and x"y z" gives the single part
// xy z.
std::vector<std::string> SplitParameterText(const std::string& parameters) {
  std::vector<std::string> parts;
  std::string current;
  bool inQuotes = false;
  bool hasPart = false;
  for (char c : parameters) {
    if (c == '"') {
      inQuotes = !inQuotes;
      hasPart = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (hasPart) parts.push_back(current);
      current.clear();
      hasPart = false;
    } else {
      current += c;
      hasPart = true;
    }
  }
  if (hasPart) parts.push_back(current);
  return parts;
}

bool StartProgram(const std::string& program, const std::string& parameters,
                  const std::string& workingFolder) {
  std::vector<std::string> arguments{SystemProgram(program)};
  for (const std::string& part : SplitParameterText(parameters)) arguments.push_back(part);
  pid_t pid = Spawn(arguments, workingFolder);
  if (pid < 0) return false;
  ReapLater(pid);
  return true;
}

bool StartProgramAndWait(const std::string& program, const std::string& parameters,
                         const std::function<void()>& whileWaiting) {
  std::vector<std::string> arguments{SystemProgram(program)};
  for (const std::string& part : SplitParameterText(parameters)) arguments.push_back(part);
  pid_t pid = Spawn(arguments, "");
  if (pid < 0) return false;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // An error other than EINTR, such as ECHILD, also ends the loop, since waiting longer could
    // not report this child.
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (whileWaiting) whileWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool OpenWithDesktop(const std::string& documentOrUrl, const std::string& workingFolder) {
  bool isUrl =
      documentOrUrl.find("://") != std::string::npos || documentOrUrl.rfind("mailto:", 0) == 0;
  std::string target = isUrl ? documentOrUrl : ToSystemPath(documentOrUrl);
  pid_t pid = Spawn({"xdg-open", target}, workingFolder);
  if (pid < 0) return false;
  ReapLater(pid);
  return true;
}

}  // namespace kura
