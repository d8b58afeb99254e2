// The Portuguese suffix rules. Every tested ending is ASCII, so the rules work on bytes.
#include "stem/rslp.hpp"

#include "text/unicode.hpp"

namespace mv::stem {

std::string rslp_stem(std::string_view word) {
  std::string w = text::to_lower(word);
  auto ends = [&w](std::string_view tail) { return w.ends_with(tail); };
  auto drop = [&w](size_t n) { w.resize(w.size() - n); };
  if (w.size() < 4) return w;

  // Plural: "ns" keeps its n ("bons" => "bon"); "es" needs a stem left ("flores" => "flor").
  if (ends("ns")) {
    drop(1);
  } else if (ends("es") && w.size() >= 5) {
    drop(2);
  } else if (ends("s") && !ends("ss")) {
    drop(1);
  }

  // Feminine: "casa" => "caso".
  if (ends("a") && w.size() >= 4) w.back() = 'o';

  // Verb endings: "falou" => "fal", "cantaram" => "canta".
  if (ends("ou") && w.size() >= 5) {
    drop(2);
  } else if (w.size() >= 6 && (ends("ram") || ends("mos") || ends("ndo") || ends("sse"))) {
    drop(3);
  }
  return w;
}

}  // namespace mv::stem
