// The German prefix and suffix rules. Every tested affix is ASCII, so the rules work on bytes.
#include "stem/cistem.hpp"

#include "text/unicode.hpp"

namespace mv::stem {

std::string cistem_stem(std::string_view word) {
  std::string w = text::to_lower(word);
  auto ends = [&w](std::string_view tail) { return w.ends_with(tail); };
  auto drop = [&w](size_t n) { w.resize(w.size() - n); };
  if (w.size() < 4) return w;

  // Participle prefix: "gesagt" => "sagt"; short words such as "gern" keep it.
  if (w.size() >= 6 && w.starts_with("ge")) w.erase(0, 2);

  // At most one ending, longest first: "schnellsten" would lose "en", "kleinste" its "e".
  if (w.size() >= 6 && ends("est")) {
    drop(3);
  } else if (w.size() >= 5 &&
             (ends("et") || ends("en") || ends("em") || ends("er") || ends("es") || ends("st"))) {
    drop(2);
  } else if (ends("e") || ends("n") || ends("s") || ends("t")) {
    drop(1);
  }
  return w;
}

}  // namespace mv::stem
