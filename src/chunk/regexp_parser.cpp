// Chunk grammar reading, tag-pattern conversion and the rule-by-rule chunk scan.
#include "chunk/regexp_parser.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "base/string_hash.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace mv::chunk {

namespace {

// The anchored expression of a tag pattern: ".", "*", "?" and "|" stay operators; ASCII
// letters and digits, "-", "_" and letters or digits above U+00A9 stand for themselves; every
// other character is escaped. "|" alternates over the whole anchored expression.
std::string tag_regex(std::string_view tag) {
  std::string out = "^";
  size_t i = 0;
  while (i < tag.size()) {
    const size_t start = i;
    const char32_t c = text::decode(tag, i);
    const std::string_view ch = tag.substr(start, i - start);
    const bool op = c == '.' || c == '*' || c == '?' || c == '|';
    const bool plain = (c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                     (c >= '0' && c <= '9') || c == '-' || c == '_')) ||
                       (c > 0xA9 && (text::is_alphabetic(c) || text::is_numeric(c)));
    if (!op && !plain) out += '\\';
    out += ch;
  }
  out += '$';
  return out;
}

Error in_rule(const std::string& message, std::string_view line) {
  return value_error(message + " in rule: " + std::string(line));
}

}  // namespace

struct RegexpParser::TagCache {
  // Past this many distinct tags new answers are no longer kept (tags are a small set in any
  // real tag set; this only bounds memory against odd input).
  static constexpr size_t kMaxTags = 1 << 16;
  std::mutex mutex;
  absl::flat_hash_map<std::string, uint32_t, StringHash, StringEq> rows;  // tag -> row in answers
  std::vector<uint8_t> answers;  // pattern_count bytes per row
};

Result<RegexpParser> RegexpParser::make(std::string_view grammar) {
  RegexpParser parser;
  parser.cache_ = std::make_shared<TagCache>();
  parser.grammar_.assign(grammar);
  text::TrimmedLines lines(grammar);
  std::string_view line;
  while (lines.next(line)) {
    if (!line.empty() && line[0] != '#') {
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) {
        return value_error("Expected 'LABEL: pattern' format, got: " + std::string(line));
      }
      ChunkRule rule;
      rule.label.assign(text::trim_whitespace(line.substr(0, colon)));
      const std::string_view rule_text = text::trim_whitespace(line.substr(colon + 1));
      const size_t open = rule_text.find('{');
      if (open == std::string_view::npos) {
        return value_error("Expected '{' in rule: " + std::string(line));
      }
      // The body ends at the first "}" after the "{".
      const size_t close = rule_text.find('}', open + 1);
      if (close == std::string_view::npos) {
        return value_error("Expected '}' in rule: " + std::string(line));
      }
      std::string_view unread = text::trim_whitespace(rule_text.substr(open + 1, close - open - 1));
      while (!unread.empty()) {
        const size_t lt = unread.find('<');
        if (lt == std::string_view::npos) {
          return in_rule("Expected '<' in pattern, got: " + std::string(unread), line);
        }
        const size_t gt = unread.find('>');
        if (gt == std::string_view::npos || gt < lt) {
          return in_rule("Expected '>' closing tag in pattern: " + std::string(unread), line);
        }
        std::string_view tag = unread.substr(lt, gt - lt + 1);
        while (!tag.empty() && tag.front() == '<') tag.remove_prefix(1);
        while (!tag.empty() && tag.back() == '>') tag.remove_suffix(1);
        tag = text::trim_whitespace(tag);
        Result<text::Regex> re = text::Regex::compile(tag_regex(tag));
        if (!re.ok()) {
          return in_rule("Invalid tag pattern " + std::string(tag) + ": " + re.error().message,
                         line);
        }
        rule.patterns.push_back(std::move(re).value());
        unread = unread.substr(gt + 1);
      }
      parser.pattern_count_ += rule.patterns.size();
      parser.rules_.push_back(std::move(rule));
    }
  }
  return parser;
}

Result<std::vector<uint32_t>> RegexpParser::chunk(const std::vector<std::string_view>& tags) const {
  const size_t n = tags.size();
  std::vector<uint32_t> codes(n, 0);
  if (n == 0 || pattern_count_ == 0) return codes;
  // Sentences repeat a small tag set: each distinct tag is looked up once per call, and each
  // pattern runs once per tag for the life of the parser.
  absl::flat_hash_map<std::string_view, uint32_t> ids;
  std::vector<uint32_t> tag_ids(n);
  std::vector<std::string_view> distinct;
  // Callers pass the same tag string objects over and over, so a small table keyed by the
  // bytes' address answers most lookups before the hash map is asked.
  struct Recent {
    const char* data = nullptr;
    size_t size = 0;
    uint32_t id = 0;
  };
  Recent recent[64];
  for (size_t i = 0; i < n; ++i) {
    const std::string_view tag = tags[i];
    Recent& r = recent[(reinterpret_cast<uintptr_t>(tag.data()) >> 4) & 63];
    if (r.data == tag.data() && r.size == tag.size() && r.data) {
      tag_ids[i] = r.id;
      continue;
    }
    auto [it, added] = ids.try_emplace(tag, static_cast<uint32_t>(distinct.size()));
    if (added) distinct.push_back(tag);
    tag_ids[i] = it->second;
    r = {tag.data(), tag.size(), it->second};
  }
  const size_t p = pattern_count_;
  std::vector<uint8_t> table(distinct.size() * p);  // tag id * p + pattern
  // One budget pays for every match of the call, sized as if every pattern ran over every tag.
  uint64_t positions = 0;
  for (std::string_view tag : tags) {
    positions = text::MatchBudget::add(positions, text::MatchBudget::positions(tag.size()));
  }
  text::MatchBudget budget(text::MatchBudget::times(positions, p));
  // Answers known from earlier calls are copied under the lock; the others are matched
  // outside it (a long match may run signal handlers, which may parse with this parser too)
  // and kept afterwards.
  std::vector<size_t> missing;
  {
    std::lock_guard<std::mutex> lock(cache_->mutex);
    for (size_t t = 0; t < distinct.size(); ++t) {
      auto hit = cache_->rows.find(distinct[t]);
      if (hit == cache_->rows.end()) {
        missing.push_back(t);
        continue;
      }
      const uint8_t* cached = &cache_->answers[size_t{hit->second} * p];
      std::copy(cached, cached + p, &table[t * p]);
    }
  }
  for (size_t t : missing) {
    uint8_t* row = &table[t * p];
    size_t g = 0;
    for (const ChunkRule& rule : rules_) {
      for (const text::Regex& re : rule.patterns) {
        MV_ASSIGN_OR_RETURN(bool yes, re.contains(distinct[t], budget));
        row[g++] = yes ? 1 : 0;
      }
    }
  }
  if (!missing.empty()) {
    std::lock_guard<std::mutex> lock(cache_->mutex);
    for (size_t t : missing) {
      if (cache_->rows.size() >= TagCache::kMaxTags) break;
      auto [it, added] = cache_->rows.try_emplace(std::string(distinct[t]),
                                                  static_cast<uint32_t>(cache_->rows.size()));
      if (!added) continue;  // another call kept the same answers meanwhile
      const uint8_t* row = &table[t * p];
      cache_->answers.insert(cache_->answers.end(), row, row + p);
    }
  }
  size_t base = 0;
  for (size_t r = 0; r < rules_.size(); ++r) {
    const size_t k = rules_[r].patterns.size();
    const size_t first = base;
    base += k;
    if (k == 0 || k > n) continue;  // empty braces never match
    const uint32_t begin = static_cast<uint32_t>(2 * r + 1);
    size_t d = 0;
    while (d + k <= n) {
      size_t j = 0;
      while (j < k && table[size_t{tag_ids[d + j]} * p + first + j]) ++j;
      if (j < k) {
        ++d;
        continue;
      }
      codes[d] = begin;
      for (j = 1; j < k; ++j) codes[d + j] = begin + 1;
      d += k;
    }
  }
  return codes;
}

}  // namespace mv::chunk
