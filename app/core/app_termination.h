// Ending the program during start-up. The GUI toolkit's quit() does nothing before its event
// loop runs, so start-up sets this flag instead, checks it after every step and returns from
// main when it is set. Once the loop runs, TerminateApplication also ends the loop (through the
// hook the front end sets).
//
// Thread-safety: GUI thread only.
#pragma once

#include <functional>

namespace kiwa {

// Marks the program as ending and calls the quit hook when one is set.
void TerminateApplication();
bool ApplicationTerminated();

// What TerminateApplication calls besides setting the flag (the toolkit's quit).
void SetQuitHook(std::function<void()> hook);

}  // namespace kiwa
