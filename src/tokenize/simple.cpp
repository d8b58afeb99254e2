// The simple splitting tokenizers, collecting the pieces their scanners visit.
#include "tokenize/simple.hpp"

#include "tokenize/simple_scan.hpp"

namespace mv::tokenize {

namespace {

// The visitor receives the emitting lambda and drives the scanner. Tokens are views into text, so
// the caller's text must outlive the result.
template <class Visit>
Tokens collect_tokens(std::string_view text, size_t reserve, Visit visit) {
  Tokens out;
  out.reserve(reserve);
  visit([&](size_t a, size_t b) { out.push_back(text.substr(a, b - a)); });
  return out;
}

// This is the same pattern as collect_tokens, but it keeps only offset pairs, so the result does
// not depend on text staying alive.
template <class Visit>
Spans collect_spans(size_t reserve, Visit visit) {
  Spans out;
  out.reserve(reserve);
  visit([&](size_t a, size_t b) { out.emplace_back(a, b); });
  return out;
}

}  // namespace

Tokens space_tokenize(std::string_view text) {
  // n spaces always give n + 1 pieces, empty ones kept, so this reservation is exact.
  return collect_tokens(text, scan::count_byte(text, ' ') + 1,
                        [&](auto emit) { scan::split_at_byte(text, ' ', emit); });
}

Spans space_spans(std::string_view text) {
  return collect_spans(scan::count_byte(text, ' ') + 1,
                       [&](auto emit) { scan::split_at_byte(text, ' ', emit); });
}

Tokens tab_tokenize(std::string_view text) {
  return collect_tokens(text, scan::count_byte(text, '\t') + 1,
                        [&](auto emit) { scan::split_at_byte(text, '\t', emit); });
}

Spans tab_spans(std::string_view text) {
  // No reservation is made because empty pieces between tabs get no span, so the tab count only
  // bounds the result. For "a\t\tb" there are two tabs but two spans.
  return collect_spans(0, [&](auto emit) { scan::runs_without_byte(text, '\t', emit); });
}

Tokens line_tokenize(std::string_view text) {
  // Blank lines are dropped, so the number of lines is not known in advance.
  return collect_tokens(text, 0, [&](auto emit) { scan::nonblank_lines(text, emit); });
}

Spans line_spans(std::string_view text) {
  return collect_spans(0, [&](auto emit) { scan::runs_without_byte(text, '\n', emit); });
}

Tokens char_tokenize(std::string_view text) {
  // Every character takes at least one byte, so the byte length is an upper bound on the token
  // count.
  return collect_tokens(text, text.size(), [&](auto emit) { scan::chars(text, emit); });
}

Spans char_spans(std::string_view text) {
  return collect_spans(text.size(), [&](auto emit) { scan::chars(text, emit); });
}

Tokens whitespace_tokenize(std::string_view text) {
  // Roughly one token per six bytes is only a starting capacity; the vector grows beyond it if
  // needed.
  return collect_tokens(text, text.size() / 6 + 1,
                        [&](auto emit) { scan::whitespace_runs(text, emit); });
}

Spans whitespace_spans(std::string_view text) {
  return collect_spans(text.size() / 6 + 1, [&](auto emit) { scan::whitespace_runs(text, emit); });
}

Tokens blankline_tokenize(std::string_view text) {
  return collect_tokens(text, 0, [&](auto emit) { scan::paragraphs(text, emit); });
}

Tokens word_punct_tokenize(std::string_view text) {
  return collect_tokens(text, 0, [&](auto emit) { scan::word_punct_runs(text, emit); });
}

Spans word_punct_spans(std::string_view text) {
  return collect_spans(0, [&](auto emit) { scan::word_punct_runs(text, emit); });
}

}  // namespace mv::tokenize
