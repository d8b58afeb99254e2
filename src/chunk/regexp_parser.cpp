// Chunk grammar reading, tag-pattern conversion and the rule-by-rule chunk scan.
#include "chunk/regexp_parser.hpp"

#include <utility>

#include "absl/container/flat_hash_map.h"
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

Result<RegexpParser> RegexpParser::make(std::string_view grammar) {
  RegexpParser parser;
  parser.grammar_.assign(grammar);
  size_t pos = 0;
  while (pos <= grammar.size()) {
    size_t nl = grammar.find('\n', pos);
    const bool last = nl == std::string_view::npos;
    if (last) nl = grammar.size();
    std::string_view raw = grammar.substr(pos, nl - pos);
    if (!last && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    pos = nl + 1;
    const std::string_view line = text::trim_whitespace(raw);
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
      parser.rules_.push_back(std::move(rule));
    }
    if (last) break;
  }
  return parser;
}

Result<std::vector<uint32_t>> RegexpParser::chunk(const std::vector<std::string_view>& tags) const {
  const size_t n = tags.size();
  std::vector<uint32_t> codes(n, 0);
  if (n == 0 || rules_.empty()) return codes;
  // Sentences repeat a small tag set, so each pattern is run once per distinct tag.
  absl::flat_hash_map<std::string_view, uint32_t> ids;
  std::vector<uint32_t> tag_ids(n);
  std::vector<std::string_view> distinct;
  for (size_t i = 0; i < n; ++i) {
    auto [it, added] = ids.try_emplace(tags[i], static_cast<uint32_t>(distinct.size()));
    if (added) distinct.push_back(tags[i]);
    tag_ids[i] = it->second;
  }
  const size_t t = distinct.size();
  std::vector<int8_t> known;  // per rule pattern and tag: -1 unknown, 0 no, 1 yes
  for (size_t r = 0; r < rules_.size(); ++r) {
    const auto& patterns = rules_[r].patterns;
    const size_t k = patterns.size();
    if (k == 0 || k > n) continue;  // empty braces never match
    // Past a few million entries the table would cost more than it saves.
    const bool memoize = k * t <= (size_t{1} << 24);
    known.assign(memoize ? k * t : 0, -1);
    auto matches = [&](size_t j, size_t token) -> Result<bool> {
      if (!memoize) return patterns[j].contains(tags[token]);
      int8_t& memo = known[j * t + tag_ids[token]];
      if (memo < 0) {
        MV_ASSIGN_OR_RETURN(bool yes, patterns[j].contains(tags[token]));
        memo = yes ? 1 : 0;
      }
      return memo == 1;
    };
    const uint32_t begin = static_cast<uint32_t>(2 * r + 1);
    size_t d = 0;
    while (d + k <= n) {
      bool all = true;
      for (size_t j = 0; j < k && all; ++j) {
        MV_ASSIGN_OR_RETURN(all, matches(j, d + j));
      }
      if (!all) {
        ++d;
        continue;
      }
      codes[d] = begin;
      for (size_t j = 1; j < k; ++j) codes[d + j] = begin + 1;
      d += k;
    }
  }
  return codes;
}

}  // namespace mv::chunk
