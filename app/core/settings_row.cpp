#include "app/core/settings_row.h"

#include <stdexcept>

namespace kiwa {

void SaveSettingsRow(const std::string&, const std::string&, const std::string&,
                     const TSettingsRowValues&) {
  throw std::logic_error("SaveSettingsRow: not built yet");
}

}  // namespace kiwa
