// Feeds arbitrary bytes to the saved-state readers of the trained taggers (the bytes a pickle
// carries): any input is refused with a ValueError or gives a tagger that tags within its
// bounds and whose own state reads back to a tagger that tags the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.hpp"
#include "tag/hmm.hpp"
#include "tag/sequential.hpp"
#include "tag/tnt.hpp"

namespace {

using mv::tag::Tags;

// A fresh tagger of the kind `pick` selects.
template <class Fn>
void with_tagger(unsigned pick, Fn&& fn) {
  switch (pick % 6) {
    case 0: {
      mv::tag::UnigramTagger t;
      fn(t);
      break;
    }
    case 1:
    case 2: {
      mv::tag::ContextTagger t(static_cast<int>(pick % 6) + 1);
      fn(t);
      break;
    }
    case 3: {
      mv::tag::AffixTagger t(pick / 6 % 4, pick / 24 % 2 == 0);
      fn(t);
      break;
    }
    case 4: {
      mv::tag::HmmTagger t;
      fn(t);
      break;
    }
    default: {
      mv::tag::TntTagger t;
      fn(t);
      break;
    }
  }
}

const std::vector<std::vector<std::string_view>>& sentences() {
  static const auto* s = [] {
    auto* out = new std::vector<std::vector<std::string_view>>{
        {}, {"a"}, {"the", "dog", "runs"}, {"A", "zz", "", "çiçek", "a", "b"}};
    std::vector<std::string_view> long_one;
    for (int i = 0; i < 40; ++i) long_one.push_back(i % 3 ? "a" : "b");
    out->push_back(long_one);
    return out;
  }();
  return *s;
}

// Tags every sentence; errors are allowed only where the kind of tagger may report them.
template <class T>
std::vector<Tags> tag_all(const T& t) {
  std::vector<Tags> out;
  for (const auto& words : sentences()) {
    Tags tags;
    auto r = t.tag_words(words, tags);
    if (!r.ok()) {
      if (r.error().kind != mv::ErrorKind::kValue) std::abort();
      if constexpr (std::is_same_v<T, mv::tag::TntTagger>) {
        // Only the bound on decoding steps.
        if (words.size() <= mv::tag::TntTagger::kMaxDecodeSteps / t.decode_steps()) std::abort();
      } else if constexpr (!std::is_same_v<T, mv::tag::HmmTagger>) {
        std::abort();
      }
      tags.assign(1, "<error>");
    } else if (tags.size() != words.size()) {
      std::abort();
    }
    out.push_back(std::move(tags));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned pick = data[0];
  const std::string_view state(reinterpret_cast<const char*>(data + 1), size - 1);
  with_tagger(pick, [&](auto& t) {
    const std::string before = t.state();
    if (!t.restore(state).ok()) {
      if (t.state() != before) std::abort();  // a refused state changes nothing
      return;
    }
    const std::vector<Tags> tags = tag_all(t);
    const std::string saved = t.state();
    with_tagger(pick, [&](auto& again) {
      using A = std::decay_t<decltype(again)>;
      using T = std::decay_t<decltype(t)>;
      if constexpr (std::is_same_v<A, T>) {
        if (!again.restore(saved).ok()) std::abort();
        // Tags are views into each tagger: compare their text.
        const std::vector<Tags> tags_again = tag_all(again);
        if (tags_again.size() != tags.size()) std::abort();
        for (size_t i = 0; i < tags.size(); ++i) {
          if (tags[i].size() != tags_again[i].size()) std::abort();
          for (size_t j = 0; j < tags[i].size(); ++j) {
            if (tags[i][j] != tags_again[i][j]) std::abort();
          }
        }
      }
    });
  });
  return 0;
}
