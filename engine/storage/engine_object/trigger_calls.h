// Marking a session as running a trigger while a trigger hook runs.
//
// A session that runs a trigger behaves differently (its password hook is set aside, for one), and
// a trigger may cause further triggers on the same session: only the outermost call sets and
// clears the mark.
#pragma once

namespace kura {

// Runs call with session marked as running a trigger. When session was not marked before, the
// mark is set for the call and cleared afterwards, also when call raises; when it was, the mark is
// left alone. Session needs InTrigger() and SetInTrigger(bool). call's exceptions pass on.
template <typename Session, typename Call>
void RunAsTrigger(Session& session, Call&& call) {
  const bool wasMarked = session.InTrigger();
  if (!wasMarked) session.SetInTrigger(true);
  try {
    call();
  } catch (...) {
    if (!wasMarked) session.SetInTrigger(false);
    throw;
  }
  if (!wasMarked) session.SetInTrigger(false);
}

}  // namespace kura
