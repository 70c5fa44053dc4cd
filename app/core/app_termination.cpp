/*
 * Keeps the ending flag and an optional hook; the flag is set first, so the hook already sees it.
 */
#include "app/core/app_termination.h"

#include <utility>

namespace kiwa {
namespace {

bool terminated = false;
std::function<void()> quitHook;

}  // namespace

void TerminateApplication() {
  terminated = true;
  if (quitHook) quitHook();
}

bool ApplicationTerminated() { return terminated; }

void SetQuitHook(std::function<void()> hook) { quitHook = std::move(hook); }

}  // namespace kiwa
