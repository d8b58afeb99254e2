// The WordNet lemmatizer: loading the text database and the morphy lookup.
//
// Each file is read whole and scanned byte by byte; only the fields that matter (the lemma of
// an index line, the inflected and base form of an exception line) are copied, lower-cased,
// into one arena per file, and the hash tables hold views into that arena. The lookup itself
// allocates nothing for ASCII words of ordinary length.
#include "stem/wordnet.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

#include "base/interrupt.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace mv::stem {

namespace {

// The parts of speech in load order: the letter callers pass and the file name stem.
struct PosName {
  char letter;
  const char* name;
};
constexpr std::array<PosName, 4> kPosNames = {
    {{'n', "noun"}, {'v', "verb"}, {'a', "adj"}, {'r', "adv"}}};

// A detachment rule: a word ending in suffix (and longer than it) gives the candidate with the
// suffix replaced by ending.
struct Rule {
  std::string_view suffix;
  std::string_view ending;
};
constexpr Rule kNounRules[] = {{"s", ""},      {"ses", "s"},   {"xes", "x"},   {"zes", "z"},
                               {"ches", "ch"}, {"shes", "sh"}, {"men", "man"}, {"ies", "y"}};
constexpr Rule kVerbRules[] = {{"s", ""},   {"ies", "y"}, {"es", "e"},  {"es", ""},
                               {"ed", "e"}, {"ed", ""},   {"ing", "e"}, {"ing", ""}};
constexpr Rule kAdjRules[] = {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}};
// The longest ending any rule appends.
constexpr size_t kMaxEnding = 3;

std::span<const Rule> rules_of(int pos) {
  switch (pos) {
    case 0:
      return kNounRules;
    case 1:
      return kVerbRules;
    case 2:
      return kAdjRules;
    default:
      return {};  // adverbs have no rules
  }
}

// Returns the index of pos in kPosNames, or -1 for anything but one of the four letters.
int pos_index(std::string_view pos) {
  if (pos.size() != 1) return -1;
  for (size_t i = 0; i < kPosNames.size(); ++i) {
    if (pos[0] == kPosNames[i].letter) return static_cast<int>(i);
  }
  return -1;
}

// The largest database file read. The WordNet 3.0 files are at most a few tens of megabytes;
// anything far larger under a database name is not a database file and is skipped like an
// unreadable one, rather than read whole.
constexpr size_t kMaxDatabaseFile = size_t{1} << 30;

// Returns the whole contents of the regular file at path, or nullopt when it cannot be opened,
// is not a regular file, is too large, or cannot be read.
std::optional<std::string> read_file(const std::string& path) {
  // Non-blocking, so that opening a named pipe returns at once; it is refused just below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Only regular files: a FIFO or a device under a database name would block or never end.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxDatabaseFile) return std::nullopt;
  // The reported size is a hint only (the file may grow or shrink meanwhile): the buffer grows
  // with what is actually read, up to the bound.
  std::string out;
  out.resize(std::max<size_t>(static_cast<size_t>(st.st_size) + 1, 4096));
  size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > kMaxDatabaseFile) return std::nullopt;
      out.resize(out.size() * 2);
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

// Reads a database file as UTF-8 text; missing, unreadable and non-UTF-8 files give nullopt.
std::optional<std::string> read_text(const std::string& path) {
  auto text = read_file(path);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

// Calls fn(line) for every line of text, without its "\n" and a "\r" right before the end.
// Returns false when Ctrl-C stopped the walk (a database file may be as large as
// kMaxDatabaseFile).
template <class Fn>
[[nodiscard]] bool for_each_line(std::string_view text, InterruptCheck& interrupt, Fn&& fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (interrupt.stop()) return false;
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    pos = end + 1;
  }
  return true;
}

// Returns the next whitespace-separated field of s at or after i (empty at the end) and moves
// i past it. Whitespace is Unicode White_Space.
std::string_view next_field(std::string_view s, size_t& i) {
  while (i < s.size()) {
    size_t w = text::whitespace_length(s, i);
    if (w == 0) break;
    i += w;
  }
  size_t start = i;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b == 0x20 || (b >= 0x09 && b <= 0x0D)) break;
      ++i;
    } else {
      if (text::whitespace_length(s, i) != 0) break;
      i += text::sequence_length(b);
    }
  }
  return s.substr(start, i - start);
}

// Appends the full lower-case mapping of field to arena (ASCII without a detour through ICU).
void append_lower(std::string& arena, std::string_view field) {
  if (text::is_ascii(field)) {
    for (char c : field) {
      arena.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
  } else {
    arena += text::to_lower(field);
  }
}

// A field copied into an arena, kept as a byte range while the arena still grows (a view
// would dangle when the arena reallocates).
struct Slice {
  size_t offset;
  size_t length;
};

Slice append_field(std::string& arena, std::string_view field) {
  size_t start = arena.size();
  append_lower(arena, field);
  return {start, arena.size() - start};
}

std::string_view view(const std::string& arena, Slice s) {
  return std::string_view(arena).substr(s.offset, s.length);
}

// Returns dir/name (no separator doubled).
std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The loaded database of one part of speech. The views in the tables point into the arenas;
// the record never moves once built (it lives behind a unique_ptr).
struct PosData {
  std::string exception_arena;
  std::string lemma_arena;
  absl::flat_hash_map<std::string_view, std::string_view> exceptions;
  absl::flat_hash_set<std::string_view> lemmas;
};

// Exception lines: "inflected base [more bases]"; the first base form is kept and a later line
// for the same inflected form replaces an earlier one.
[[nodiscard]] bool load_exceptions(std::string_view text, PosData& d, InterruptCheck& interrupt) {
  std::vector<std::pair<Slice, Slice>> entries;
  d.exception_arena.reserve(text.size());
  const bool done = for_each_line(text, interrupt, [&](std::string_view line) {
    size_t i = 0;
    std::string_view inflected = next_field(line, i);
    std::string_view base = next_field(line, i);
    if (base.empty()) return;  // an empty line or a single field
    Slice a = append_field(d.exception_arena, inflected);
    Slice b = append_field(d.exception_arena, base);
    entries.emplace_back(a, b);
  });
  if (!done) return false;
  d.exception_arena.shrink_to_fit();
  d.exceptions.reserve(entries.size());
  for (const auto& [a, b] : entries) {
    d.exceptions.insert_or_assign(view(d.exception_arena, a), view(d.exception_arena, b));
  }
  return true;
}

// Index lines: the lemma is the first field. The licence header's lines start with a space.
[[nodiscard]] bool load_lemmas(std::string_view text, PosData& d, InterruptCheck& interrupt) {
  std::vector<Slice> entries;
  const bool done = for_each_line(text, interrupt, [&](std::string_view line) {
    if (!line.empty() && line[0] == ' ') return;
    size_t i = 0;
    std::string_view lemma = next_field(line, i);
    if (lemma.empty()) return;
    entries.push_back(append_field(d.lemma_arena, lemma));
  });
  if (!done) return false;
  d.lemma_arena.shrink_to_fit();
  d.lemmas.reserve(entries.size());
  for (Slice s : entries) d.lemmas.insert(view(d.lemma_arena, s));
  return true;
}

// A lower-cased copy of a word, on the stack for ASCII words of ordinary length.
constexpr size_t kInline = 128;

// Returns word lower-cased: word itself when it is ASCII without capitals, a copy in buf when
// it is ASCII and fits, otherwise the full Unicode mapping in heap.
std::string_view lower_word(std::string_view word, char* buf, std::string& heap) {
  bool has_upper = false;
  for (char ch : word) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      heap = text::to_lower(word);
      return heap;
    }
    has_upper |= static_cast<unsigned>(c - 'A') < 26u;
  }
  if (!has_upper) return word;
  char* out = buf;
  if (word.size() > kInline) {
    heap.resize(word.size());
    out = heap.data();
  }
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return {out, word.size()};
}

}  // namespace

struct WordNetLemmatizer::Data {
  std::array<PosData, 4> pos;
};

std::vector<std::string> wordnet_candidate_dirs() {
  std::vector<std::string> dirs;
  if (const char* data = std::getenv("TARSEL_DATA")) {
    dirs.push_back(join_path(data, "corpora/wordnet"));
  }
  for (const char* var : {"HOME", "USERPROFILE", "APPDATA"}) {
    if (const char* home = std::getenv(var)) {
      dirs.push_back(join_path(home, "tarsel_data/corpora/wordnet"));
    }
  }
  return dirs;
}

bool holds_wordnet(std::string_view dir) {
  // The system call would stop at a NUL and look somewhere else.
  if (dir.find('\0') != std::string_view::npos) return false;
  return exists(join_path(dir, "index.noun"));
}

std::optional<std::string> find_wordnet_dir() {
  for (std::string& dir : wordnet_candidate_dirs()) {
    if (holds_wordnet(dir)) return std::move(dir);
  }
  return std::nullopt;
}

WordNetLemmatizer::WordNetLemmatizer() = default;
WordNetLemmatizer::~WordNetLemmatizer() = default;
WordNetLemmatizer::WordNetLemmatizer(WordNetLemmatizer&&) noexcept = default;
WordNetLemmatizer& WordNetLemmatizer::operator=(WordNetLemmatizer&&) noexcept = default;

Result<WordNetLemmatizer> WordNetLemmatizer::load() {
  auto dir = find_wordnet_dir();
  if (!dir) return WordNetLemmatizer();
  return load_from(*dir);
}

Result<WordNetLemmatizer> WordNetLemmatizer::load_from(std::string_view dir) {
  if (dir.find('\0') != std::string_view::npos) return WordNetLemmatizer();
  auto data = std::make_unique<Data>();
  InterruptCheck interrupt;
  for (size_t p = 0; p < kPosNames.size(); ++p) {
    std::string name = std::string(kPosNames[p].name) + ".exc";
    auto text = read_text(join_path(dir, name));
    if (text && !load_exceptions(*text, data->pos[p], interrupt)) return interrupted();
  }
  for (size_t p = 0; p < kPosNames.size(); ++p) {
    std::string name = std::string("index.") + kPosNames[p].name;
    auto text = read_text(join_path(dir, name));
    if (text && !load_lemmas(*text, data->pos[p], interrupt)) return interrupted();
  }
  WordNetLemmatizer out;
  out.data_ = std::move(data);
  out.dir_ = std::string(dir);
  return out;
}

std::string_view WordNetLemmatizer::lemmatize(std::string_view word, std::string_view pos) const {
  if (!data_) return word;
  int p = pos_index(pos);
  // A part of speech outside the table has no exceptions, rules or lemmas.
  if (p < 0) return word;
  const PosData& d = data_->pos[static_cast<size_t>(p)];

  char lower_buf[kInline];
  std::string lower_heap;
  std::string_view lower = lower_word(word, lower_buf, lower_heap);

  if (auto it = d.exceptions.find(lower); it != d.exceptions.end()) return it->second;

  std::span<const Rule> rules = rules_of(p);
  if (!rules.empty() && !d.lemmas.empty()) {
    char cand_buf[kInline + kMaxEnding];
    std::string cand_heap;
    char* cand = cand_buf;
    if (lower.size() > kInline) {
      cand_heap.resize(lower.size() + kMaxEnding);
      cand = cand_heap.data();
    }
    for (const Rule& rule : rules) {
      if (lower.size() <= rule.suffix.size() || !lower.ends_with(rule.suffix)) continue;
      size_t stem = lower.size() - rule.suffix.size();
      std::memcpy(cand, lower.data(), stem);
      if (!rule.ending.empty()) std::memcpy(cand + stem, rule.ending.data(), rule.ending.size());
      size_t n = stem + rule.ending.size();
      if (auto it = d.lemmas.find(std::string_view(cand, n)); it != d.lemmas.end()) return *it;
      // A doubled final consonant: "runn" => "run", "bigg" => "big".
      if (n >= 2 && cand[n - 1] == cand[n - 2] && static_cast<unsigned char>(cand[n - 1]) < 0x80) {
        if (auto it = d.lemmas.find(std::string_view(cand, n - 1)); it != d.lemmas.end()) {
          return *it;
        }
      }
    }
  }

  if (auto it = d.lemmas.find(lower); it != d.lemmas.end()) return *it;
  return word;
}

}  // namespace mv::stem
