// Driver steps of the date jumps:
//   period              prints "period START END", the period the main window shows (yyyymmdd)
#include <string>

#include "app/core/view_period.h"
#include "app/formtest/recording_doubles.h"
#include "app/formtest/script_steps.h"

namespace kiwa {
namespace {

const TScriptStep periodStep("period", [](const std::string&) {
  LogLine("period " + std::to_string(ViewStart) + " " + std::to_string(ViewEnd));
});

}  // namespace
}  // namespace kiwa
