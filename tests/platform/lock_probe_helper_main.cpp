// The second process of the share-mode and lock tests: opens the file itself through the
// operating-system layer, makes the one attempt its arguments name (see lock_probe_actions.h) and
// exits with the result.
#include <string>
#include <vector>

#include "tests/platform/lock_probe_actions.h"

int main(int argc, char** argv) {
  return kiwa_test::RunProbeAction(std::vector<std::string>(argv + 1, argv + argc));
}
