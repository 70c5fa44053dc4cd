#include "engine/library/pattern_match.h"

#include <optional>

#include "platform/os_locale.h"

namespace kura {

namespace {

// The rules of one pattern language.
struct PatternRules {
  char anyRun;                 // matches any run of characters
  std::optional<char> anyOne;  // matches exactly one character
  std::string_view escape;     // empty for none
  bool lastEscapeIsLiteral;    // an escape with nothing after it is an ordinary character
  bool caseSensitive;
};

// A pattern (or text) walked character by character.
class CharWalker {
 public:
  explicit CharWalker(std::string_view text) : text_(text) {}

  bool AtEnd(size_t position) const { return position >= text_.size(); }
  size_t Next(size_t position) const {
    if (static_cast<unsigned char>(text_[position]) < 0x80) return position + 1;
    return NextCharOffset(text_, position);
  }
  std::string_view CharAt(size_t position) const {
    return text_.substr(position, Next(position) - position);
  }
  size_t Size() const { return text_.size(); }

 private:
  std::string_view text_;
};

class Matcher {
 public:
  Matcher(std::string_view text, std::string_view pattern, const PatternRules& rules)
      : text_(UntilNul(text)), pattern_(UntilNul(pattern)), rules_(rules) {}

  // Walks text and pattern together, remembering only the most recent wildcard run: a later run
  // covers whatever an earlier one could, so retrying the latest one alone finds every match.
  bool Run() const {
    size_t t = 0;
    size_t p = 0;
    std::optional<size_t> runPattern;  // position after the remembered "%"
    size_t runText = 0;                // where the remembered run's next try starts
    while (true) {
      if (IsTrailingRun(p)) return true;
      bool advanced = false;
      if (!text_.AtEnd(t) && !pattern_.AtEnd(p)) {
        if (IsEscapeAt(p)) {
          size_t literal = pattern_.Next(p);
          if (!pattern_.AtEnd(literal) && SameChar(t, literal)) {
            t = text_.Next(t);
            p = pattern_.Next(literal);
            advanced = true;
          }
        } else if (pattern_.CharAt(p) == std::string_view(&rules_.anyRun, 1)) {
          p = pattern_.Next(p);
          runPattern = p;
          runText = t;
          continue;
        } else if ((rules_.anyOne && pattern_.CharAt(p) == std::string_view(&*rules_.anyOne, 1)) ||
                   SameChar(t, p)) {
          t = text_.Next(t);
          p = pattern_.Next(p);
          advanced = true;
        }
      } else if (text_.AtEnd(t) && pattern_.AtEnd(p)) {
        return true;
      }
      if (advanced) continue;
      // Mismatch: let the remembered run cover one more character, if there is one.
      if (!runPattern || text_.AtEnd(runText)) return false;
      runText = text_.Next(runText);
      t = runText;
      p = *runPattern;
    }
  }

 private:
  bool IsEscapeAt(size_t p) const {
    if (rules_.escape.empty() || pattern_.CharAt(p) != rules_.escape) return false;
    return !rules_.lastEscapeIsLiteral || !pattern_.AtEnd(pattern_.Next(p));
  }

  // The rest of the pattern from p is one or more wildcard runs, none of them escaped.
  bool IsTrailingRun(size_t p) const {
    if (pattern_.AtEnd(p)) return false;
    for (; !pattern_.AtEnd(p); p = pattern_.Next(p)) {
      if (pattern_.CharAt(p) != std::string_view(&rules_.anyRun, 1) || IsEscapeAt(p)) {
        return false;
      }
    }
    return true;
  }

  bool SameChar(size_t t, size_t p) const {
    std::string_view left = text_.CharAt(t);
    std::string_view right = pattern_.CharAt(p);
    if (rules_.caseSensitive) return left == right;
    return SameTextCompare(left, right) == 0;
  }

  CharWalker text_;
  CharWalker pattern_;
  const PatternRules& rules_;
};

}  // namespace

bool MatchLikePattern(uint32_t /*locale*/, std::string_view text, std::string_view pattern,
                      std::string_view escape) {
  PatternRules rules{'%', '_', UntilNul(escape), false, true};
  return Matcher(text, pattern, rules).Run();
}

bool MatchWildcard(std::string_view name, std::string_view mask, bool sqlStyle,
                   std::string_view escape, bool caseSensitive) {
  PatternRules rules{sqlStyle ? '%' : '*', std::nullopt, UntilNul(escape), true, caseSensitive};
  if (sqlStyle) rules.anyOne = '_';
  return Matcher(name, mask, rules).Run();
}

}  // namespace kura
