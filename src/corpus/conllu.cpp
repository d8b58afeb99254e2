// ConlluReader: lines, fields and sentence boundaries.
#include "corpus/conllu.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include "base/file.hpp"
#include "base/utf8_valid.hpp"

namespace mv::corpus {

namespace {

// A CoNLL-U token line has ten tab-separated columns.
constexpr size_t kFields = 10;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// An empty line also counts as blank and so ends a sentence.
bool is_blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// Empty is rejected, so range IDs such as "3-" or "-4" fail.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A shown field: at most 40 bytes, cut at a character boundary.
std::string shown(std::string_view s) {
  if (s.size() <= 40) return std::string(s);
  size_t end = 40;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end)) + "...";
}

}  // namespace

// The search starts at index 2, so "id" and "form" give nullopt and cannot be chosen as the paired
// column.
std::optional<size_t> ConlluReader::column_index(std::string_view name) {
  static constexpr std::array<std::string_view, kFields> kNames = {
      "id", "form", "lemma", "upos", "xpos", "feats", "head", "deprel", "deps", "misc"};
  for (size_t i = 2; i < kFields; ++i) {
    if (kNames[i] == name) return i;
  }
  return std::nullopt;
}

Result<void> ConlluReader::line(std::string_view text) {
  // The line number is counted before any early return, so every error names the line it came
  // from.
  ++line_no_;
  if (interrupt_.stop()) return interrupted();
  if (first_) {
    first_ = false;
    // A byte order mark is stripped only from the very first line.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  }
  // A trailing CR is dropped so that CRLF files parse like LF files.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  auto fail = [&](const std::string& why) {
    return value_error("line " + std::to_string(line_no_) + ": " + why);
  };
  if (!is_valid_utf8(text)) return fail("invalid UTF-8");
  if (is_blank(text)) {
    // Consecutive blank lines never produce an empty sentence.
    if (!current_.empty()) sentences_.push_back(std::move(current_));
    current_.clear();
    return {};
  }
  if (text.front() == '#') return {};
  std::array<std::string_view, kFields> fields;
  size_t n = 0, start = 0;
  // Fields beyond ten are still counted so that the error reports the real number.
  for (;;) {
    const size_t tab = text.find('\t', start);
    const std::string_view field =
        text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (n < kFields) fields[n] = field;
    ++n;
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (n != kFields) {
    return fail("expected 10 tab-separated fields, found " + std::to_string(n));
  }
  const std::string_view id = fields[0];
  const size_t sep = id.find_first_of("-.");
  if (sep != std::string_view::npos) {
    // A multiword-token range "3-4" or an empty node "8.1": skipped.
    if (all_digits(id.substr(0, sep)) && all_digits(id.substr(sep + 1))) return {};
    return fail("invalid ID \"" + shown(id) + "\"");
  }
  // IDs made only of zeros, such as "0" or "00", are refused.
  if (!all_digits(id) || id.find_first_not_of('0') == std::string_view::npos) {
    return fail("invalid ID \"" + shown(id) + "\"");
  }
  if (fields[1].empty()) return fail("empty FORM");
  current_.emplace_back(std::string(fields[1]), std::string(fields[column_]));
  return {};
}

// A piece may end mid-line. partial_ carries the unfinished tail until a later newline or finish
// completes it.
Result<void> ConlluReader::feed(std::string_view piece) {
  for (;;) {
    const size_t nl = piece.find('\n');
    if (nl == std::string_view::npos) break;
    if (partial_.empty()) {
      MV_RETURN_IF_ERROR(line(piece.substr(0, nl)));
    } else {
      partial_.append(piece.substr(0, nl));
      // partial_ is emptied before line runs, so it holds no stale text if line fails.
      const std::string whole = std::move(partial_);
      partial_.clear();
      MV_RETURN_IF_ERROR(line(whole));
    }
    piece.remove_prefix(nl + 1);
  }
  partial_.append(piece);
  return {};
}

// finish handles a last line with no newline and closes the last sentence. Call it after the final
// feed.
Result<void> ConlluReader::finish() {
  if (!partial_.empty()) {
    const std::string last = std::move(partial_);
    partial_.clear();
    MV_RETURN_IF_ERROR(line(last));
  }
  if (!current_.empty()) sentences_.push_back(std::move(current_));
  current_.clear();
  return {};
}

Result<std::vector<ConlluSentence>> read_conllu_text(std::string_view text, size_t column) {
  ConlluReader r(column);
  MV_RETURN_IF_ERROR(r.feed(text));
  MV_RETURN_IF_ERROR(r.finish());
  return std::move(r.sentences());
}

Result<std::vector<ConlluSentence>> read_conllu_file(std::string_view path, size_t column) {
  auto system_error = [&](int err) {
    std::string message = std::string(std::strerror(err)) + ": " + std::string(path);
    return err == ENOENT ? file_not_found_error(std::move(message)) : os_error(std::move(message));
  };
  // A NUL would cut the name short at the C file API, so such a path is refused before opening.
  if (path.find('\0') != std::string_view::npos) {
    return os_error("file name contained an unexpected NUL byte");
  }
  FileChunks file;
  switch (file.open(std::string(path))) {
    case WholeFile::kRead:
      break;
    case WholeFile::kNotRegular:
      return os_error("not a regular file: " + std::string(path));
    default:
      return system_error(file.error());
  }
  ConlluReader r(column);
  std::string_view piece;
  for (;;) {
    if (!file.next(piece)) return system_error(file.error());
    // An empty piece marks the end of the file.
    if (piece.empty()) break;
    MV_RETURN_IF_ERROR(r.feed(piece));
  }
  MV_RETURN_IF_ERROR(r.finish());
  return std::move(r.sentences());
}

}  // namespace mv::corpus
