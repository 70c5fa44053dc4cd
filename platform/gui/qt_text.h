// The program's texts (UTF-8 in std::string) as Qt strings.
#pragma once

#include <QString>
#include <string>

namespace kura {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace kura
