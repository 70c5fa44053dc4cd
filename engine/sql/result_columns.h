// The names of a SELECT's result columns: the default name of a column, expression or aggregate,
// and the numbered form that makes a name unique.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kura {

class TResultField;

// A name given to an earlier result column, with whether it is plain: every byte a character of
// ASCII other than NUL. Two plain names clash only when equal but for ASCII letter case (of the
// same length), so most pairs are told apart by their lengths or a byte or two.
struct TGivenColumnName {
  TGivenColumnName() = default;
  explicit TGivenColumnName(std::string_view name);
  std::string_view name;
  bool plain = false;
};

// Sets target to the name of a result column (the earlier ones already named): the last 60
// characters of alias when given; else the column name, with the aggregate's prefix ("Sum Of x");
// else "Expression" or the aggregate's expression name ("Sum Of Expr"). A name equal
// (case-insensitive) to RecordID, RecordHash or an earlier field's name gets "_" + n, n counting
// the clashes of this field, and is checked again. target keeps its text when it holds that name
// already (a column named as its source column, mostly); alias may be target itself.
void SetResultColumnName(std::string& target, std::span<const TGivenColumnName> earlierNames,
                         const std::string* column, const std::string& alias,
                         uint8_t aggregateKind);

// base + "_" + n, cut at the front of base so that the whole stays within 60 characters.
std::string UniqueColumnName(const std::string& base, int32_t n);

}  // namespace kura
