// Interpolated modified Kneser-Ney: counting, estimation, scoring, ARPA files and state.
#include "lm/kneser_ney.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <utility>

#include "base/file.hpp"
#include "base/serial.hpp"
#include "base/utf8_valid.hpp"

namespace mv::lm {

namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();
// What ARPA files write for a probability of 0 ("<s>" as a predicted word).
constexpr double kArpaZero = -99.0;
// The log10 probability a word missing from an ARPA file's 1-grams gets.
constexpr double kArpaMissing = -100.0;
// Discounts for an order whose counts of counts give no sound estimate (a count of counts of
// 0, as in tiny texts, or a discount that comes out at 0 or below).
constexpr std::array<double, 3> kFallbackDiscounts = {0.5, 1.0, 1.5};

// Chen and Goodman's estimates from the numbers t[k] of n-grams seen exactly k times:
// Y = t1 / (t1 + 2 t2), D1 = 1 - 2Y t2/t1, D2 = 2 - 3Y t3/t2, D3+ = 3 - 4Y t4/t3.
std::array<double, 3> estimate_discounts(const uint64_t (&t)[5]) {
  for (int k = 1; k <= 4; ++k) {
    if (t[k] == 0) return kFallbackDiscounts;
  }
  const double t1 = static_cast<double>(t[1]), t2 = static_cast<double>(t[2]),
               t3 = static_cast<double>(t[3]), t4 = static_cast<double>(t[4]);
  const double y = t1 / (t1 + 2 * t2);
  const std::array<double, 3> d = {1 - 2 * y * t2 / t1, 2 - 3 * y * t3 / t2, 3 - 4 * y * t4 / t3};
  for (double v : d) {
    if (!(v > 0) || !std::isfinite(v)) return kFallbackDiscounts;
  }
  return d;
}

inline double discount_of(const std::array<double, 3>& d, uint32_t a) {
  return a == 0 ? 0.0 : d[std::min<uint32_t>(a, 3) - 1];
}

bool is_arpa_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A shortest text that reads back as exactly v.
void append_number(std::string& out, float v) {
  if (std::isinf(v) && v < 0) v = static_cast<float>(kArpaZero);
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ec == std::errc() ? end : buf);
}

std::string quoted(std::string_view s) {
  constexpr size_t kShown = 40;
  std::string out = "'";
  out += s.substr(0, kShown);
  if (s.size() > kShown) out += "...";
  out += "'";
  return out;
}

Error os_error_from(int err) {
  if (err == ENOENT) return file_not_found_error(std::string("[Errno 2] ") + std::strerror(err));
  return os_error("[Errno " + std::to_string(err) + "] " + std::strerror(err));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and counting

namespace {
// Stamps: consecutive numbers from a random start, so two models never share one.
uint64_t next_stamp() {
  static std::atomic<uint64_t> next{std::random_device{}() * 0x9e3779b97f4a7c15ull};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

KneserNeyModel::KneserNeyModel(uint64_t order) : order_(order), stamp_(next_stamp()) {
  const size_t levels = static_cast<size_t>(std::clamp<uint64_t>(order, 1, kMaxKneserNeyOrder));
  for (size_t i = 0; i < levels; ++i) levels_.push_back(std::make_unique<Level>());
  intern("<s>");
  intern("</s>");
  intern("<unk>");
}

Result<void> KneserNeyModel::check_order(uint64_t order) {
  if (order < 1 || order > kMaxKneserNeyOrder) {
    return value_error("order must be between 1 and " + std::to_string(kMaxKneserNeyOrder) +
                       ", not " + std::to_string(order));
  }
  return {};
}

std::vector<uint64_t> KneserNeyModel::ngram_counts() const {
  std::vector<uint64_t> out;
  if (!fitted_) return out;
  for (const auto& l : levels_) out.push_back(l->used());
  return out;
}

void KneserNeyModel::freeze() {
  MappedVector<uint32_t> slot_below, slot_of;  // entry number -> slot, one order down and here
  for (size_t j = 1; j < levels_.size(); ++j) {
    Level& l = *levels_[j];
    if (l.frozen) continue;
    l.index = {};
    const size_t n = l.entries.size();
    const size_t cap = n + n / 3 + 1;  // at most 3/4 full
    const bool top = j + 1 == levels_.size();
    Column<Entry> slots = Column<Entry>::mapped(cap, Entry{0, kNoId, 0.0f, 0.0f});
    slot_of.resize(n);
    for (size_t i = 0; i < n; ++i) {
      Entry e = l.entries[i];
      if (j > 1) e.parent = slot_below[e.parent];
      size_t slot = Level::home(e.parent, e.first, cap);
      while (!Level::empty_slot(slots[slot])) {
        if (++slot == cap) slot = 0;
      }
      const uint32_t c = l.count.empty() ? 0 : l.count[i];
      if (top) e.backoff = std::bit_cast<float>(c);
      slots[slot] = e;
      if (!top && c > 0) l.start_counts.emplace(static_cast<uint32_t>(slot), c);
      slot_of[i] = static_cast<uint32_t>(slot);
    }
    l.entries = std::move(slots);
    l.count.clear();
    l.frozen = true;
    l.used_slots = n;
    std::swap(slot_below, slot_of);
  }
}

uint32_t KneserNeyModel::intern(std::string_view word) {
  const uint32_t id = vocab_.intern(word);
  if (id == kNoId) return kNoId;
  Level& l0 = *levels_[0];
  if (id == l0.size()) {  // a new word is its own unigram
    l0.entries.push_back(Entry{0, id, 0.0f, 0.0f});
    l0.count.push_back(0);
  }
  return id;
}

Result<void> KneserNeyModel::add_count(uint32_t& count, uint64_t by) {
  if (by > std::numeric_limits<uint32_t>::max() - count) {
    return overflow_error("an n-gram count exceeds 4294967295");
  }
  count += static_cast<uint32_t>(by);
  return {};
}

// The sentence a b, order 3: padded <s> a b </s>; at each position the n-grams that end there
// are found or added shortest first (b, then a b, then <s> a b), each extending the last one
// word to the left. Counts go to n-grams of the full order and to those starting with "<s>".
Result<void> KneserNeyModel::count_sentence(const uint32_t* ids, size_t n) {
  const size_t len = n + 2;
  const size_t order = levels_.size();
  auto at = [&](size_t i) { return i == 0 ? kBosId : i == len - 1 ? kEosId : ids[i - 1]; };
  for (size_t e = 0; e < len; ++e) {
    const size_t longest = std::min(order, e + 1);
    uint32_t id = at(e);
    for (size_t j = 1; j <= longest; ++j) {
      const size_t s = e + 1 - j;
      if (j > 1) {
        id = levels_[j - 1]->insert(id, at(s));
        if (id == kNoId) return memory_error("too many distinct n-grams");
      }
      if (j == order || s == 0) MV_RETURN_IF_ERROR(add_count(levels_[j - 1]->count[id], 1));
    }
  }
  has_counts_ = true;
  return {};
}

Result<void> KneserNeyModel::add_counts(const KneserNeyModel& other, InterruptCheck& interrupt) {
  if (other.order_ != order_) {
    return value_error("cannot merge a model of order " + std::to_string(other.order_) +
                       " into one of order " + std::to_string(order_));
  }
  if (!other.has_counts_) {
    return value_error("a model read from an ARPA file has no counts to merge");
  }
  if (!other.fitted_) return {};
  std::vector<uint32_t> map(other.vocab_.size());
  for (uint32_t i = 0; i < map.size(); ++i) {
    map[i] = intern(other.vocab_.view(i));
    if (map[i] == kNoId) return memory_error("too many distinct words");
    MV_RETURN_IF_ERROR(add_count(levels_[0]->count[map[i]], other.levels_[0]->count[i]));
  }
  std::vector<uint32_t> prev = map, cur;
  for (size_t j = 1; j < levels_.size(); ++j) {
    const Level& from = *other.levels_[j];
    Level& to = *levels_[j];
    cur.resize(from.size());
    to.index.reserve(to.size() + from.size());
    for (size_t i = 0; i < from.size(); ++i) {
      if (interrupt.stop()) return interrupted();
      const Entry& e = from.entries[i];
      if (Level::empty_slot(e)) continue;
      const uint32_t id = to.insert(prev[e.parent], map[e.first]);
      if (id == kNoId) return memory_error("too many distinct n-grams");
      MV_RETURN_IF_ERROR(add_count(to.count[id], from.count_of(i, j + 1 == levels_.size())));
      cur[i] = id;
    }
    std::swap(prev, cur);
  }
  has_counts_ = true;
  return {};
}

// ---------------------------------------------------------------------------------------------
// Estimation
//
// For an n-gram g = h w with context h, adjusted count a(g) (its count at the full order or
// when it starts with "<s>", else the number of distinct words seen right before it), S(h) the
// sum of a over h's n-grams and D(a) the order's discount for a:
//
//   p(w | h) = (a(g) - D(a(g))) / S(h) + gamma(h) p(w | h without its first word)
//   gamma(h) = sum of D(a) over h's n-grams / S(h)
//
// and at the lowest order p(w) interpolates with the uniform 1 / |V| over every word but
// "<s>" ("<unk>" included). gamma(h) is h's backoff weight: for a word never seen after h the
// ARPA lookup gives gamma(h) p(w | shorter h), which is what the interpolation gives too.
Result<void> KneserNeyModel::estimate(InterruptCheck& interrupt) {
  if (!has_counts_) return internal_error("estimate without counts");
  if (levels_[0]->count[kBosId] == 0) return value_error("no sentences to fit");
  freeze();
  const size_t order = levels_.size();
  const double uniform = 1.0 / static_cast<double>(vocab_.size() - 1);
  std::vector<std::array<double, 3>> discounts(order);
  // Per order, only what that order needs: adjusted counts (the raw counts at the full
  // order), contexts (kept for the order above), the sums per context, and the unrounded
  // probabilities of the order below (kept for the order above, except at the full order).
  MappedVector<uint32_t> ctx_prev, ctx, adj_below;
  MappedVector<double> sum, mass, p_prev, p_cur;
  for (size_t lvl = 0; lvl < order; ++lvl) {
    Level& cur = *levels_[lvl];
    const size_t size = cur.size();
    const bool top = lvl + 1 == order;
    if (top) {
      // Left from the orders below and not needed at the full order.
      MappedVector<uint32_t>().swap(adj_below);
      MappedVector<double>().swap(p_cur);
    } else {
      adj_below.assign(size, 0);
      const Level& next = *levels_[lvl + 1];
      for (size_t i = 0; i < next.size(); ++i) {
        if (!Level::empty_slot(next.entries[i])) ++adj_below[next.entries[i].parent];
      }
      for (size_t i = 0; i < size; ++i) {
        if (cur.entries[i].first == kBosId) adj_below[i] = cur.count_of(i, false);
      }
    }
    auto adj = [&](size_t i) -> uint32_t {
      if (lvl == 0 && i == kBosId) return 0;  // never predicted
      return top ? cur.count_of(i, true) : adj_below[i];
    };
    // The context of w1..wn is w1 extended by the context of w2..wn.
    auto context = [&](size_t i) -> uint32_t {
      if (lvl == 0) return 0;
      const Entry& e = cur.entries[i];
      if (lvl == 1) return e.first;
      return levels_[lvl - 1]->find(ctx_prev[e.parent], e.first);
    };
    if (!top) ctx.resize(size);
    uint64_t t[5] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < size; ++i) {
      if (interrupt.stop()) return interrupted();
      if (Level::empty_slot(cur.entries[i])) continue;
      const uint32_t a = adj(i);
      if (a >= 1 && a <= 4) ++t[a];
      const uint32_t c = context(i);
      if (c == kNoId) return value_error("inconsistent n-gram counts");
      if (!top) ctx[i] = c;
    }
    const std::array<double, 3> d = estimate_discounts(t);
    discounts[lvl] = d;
    const size_t nctx = lvl == 0 ? 1 : levels_[lvl - 1]->size();
    sum.assign(nctx, 0.0);
    mass.assign(nctx, 0.0);
    for (size_t i = 0; i < size; ++i) {
      if (interrupt.stop()) return interrupted();
      if (Level::empty_slot(cur.entries[i])) continue;
      const uint32_t a = adj(i);
      const uint32_t c = top ? context(i) : ctx[i];
      sum[c] += a;
      mass[c] += discount_of(d, a);
    }
    if (!top) p_cur.resize(size);
    for (size_t i = 0; i < size; ++i) {
      if (interrupt.stop()) return interrupted();
      if (Level::empty_slot(cur.entries[i])) continue;
      double p = 0.0;
      if (lvl > 0 || i != kBosId) {
        const uint32_t c = top ? context(i) : ctx[i];
        const double below = lvl > 0 ? p_prev[cur.entries[i].parent] : uniform;
        const double s = sum[c];
        p = below;
        if (s > 0) {
          const uint32_t a = adj(i);
          p = std::max(a - discount_of(d, a), 0.0) / s + mass[c] / s * below;
        }
      }
      if (!top) p_cur[i] = p;
      cur.entries[i].prob = p > 0 ? static_cast<float>(std::log10(p)) : static_cast<float>(kNegInf);
    }
    if (lvl > 0) {
      Level& l = *levels_[lvl - 1];
      for (size_t c = 0; c < l.size(); ++c) {
        l.entries[c].backoff = sum[c] > 0 ? static_cast<float>(std::log10(mass[c] / sum[c])) : 0.0f;
      }
    }
    std::swap(ctx_prev, ctx);
    std::swap(p_prev, p_cur);
  }
  discounts_ = std::move(discounts);
  fitted_ = true;
  return {};
}

// ---------------------------------------------------------------------------------------------
// Scoring

// The n-grams that end with word, longest first, are found by extending word to the left with
// the history's words (each chain entry's first word) for as long as they are stored; the
// probability is that of the longest, times the backoff weights of the history's stored
// contexts longer than its own.
double KneserNeyModel::advance(const uint32_t* chain, size_t n, uint32_t word, uint32_t* out,
                               size_t& out_n) const {
  out_n = 0;
  if (!fitted_) return kNegInf;
  const Level& l0 = *levels_[0];
  if (word >= l0.size()) word = kUnkId;
  const size_t most = std::min(n, levels_.size() - 1);
  uint32_t id = word;
  double p = l0.entries[word].prob;
  if (levels_.size() > 1) out[0] = word;
  size_t matched = 0;  // history words in the longest n-gram found
  for (size_t j = 1; j <= most; ++j) {
    const uint32_t left = j == 1 ? chain[0] : levels_[j - 1]->entries[chain[j - 1]].first;
    const uint32_t next = levels_[j]->find(id, left);
    if (next == kNoId) break;
    id = next;
    p = levels_[j]->entries[next].prob;
    matched = j;
    if (j < levels_.size() - 1) out[j] = next;
  }
  for (size_t j = matched; j < most; ++j) p += levels_[j]->entries[chain[j]].backoff;
  out_n = std::min(matched + 1, levels_.size() - 1);
  return p;
}

size_t KneserNeyModel::chain_of(const uint32_t* history, size_t k, uint32_t* out) const {
  const size_t most = std::min(k, levels_.size() - 1);
  if (most == 0) return 0;
  const Level& l0 = *levels_[0];
  uint32_t c = history[k - 1];
  if (c >= l0.size()) c = kUnkId;
  out[0] = c;
  size_t n = 1;
  for (; n < most; ++n) {
    c = levels_[n]->find(c, history[k - 1 - n]);
    if (c == kNoId) break;
    out[n] = c;
  }
  return n;
}

bool KneserNeyModel::chain_in_range(const uint32_t* chain, size_t n) const {
  if (n >= levels_.size()) return n == 0;
  for (size_t j = 0; j < n; ++j) {
    const Level& l = *levels_[j];
    if (chain[j] >= l.size() || Level::empty_slot(l.entries[chain[j]])) return false;
  }
  return true;
}

double KneserNeyModel::log10_prob(const uint32_t* history, size_t k, uint32_t word) const {
  if (!fitted_) return kNegInf;
  uint32_t chain[kMaxKneserNeyOrder], next[kMaxKneserNeyOrder];
  size_t n_next;
  return advance(chain, chain_of(history, k, chain), word, next, n_next);
}

// ---------------------------------------------------------------------------------------------
// ARPA files

Result<void> KneserNeyModel::write_arpa(std::string& out, InterruptCheck& interrupt) const {
  if (!fitted_) return value_error("cannot write an unfitted model");
  for (uint32_t i = 0; i < vocab_.size(); ++i) {
    const std::string_view w = vocab_.view(i);
    if (w.empty()) return value_error("an ARPA file cannot hold the empty word");
    if (std::any_of(w.begin(), w.end(), is_arpa_space)) {
      return value_error("an ARPA file cannot hold the word " + quoted(w) +
                         ", which contains whitespace");
    }
  }
  out += "\n\\data\\\n";
  for (size_t j = 0; j < levels_.size(); ++j) {
    out += "ngram " + std::to_string(j + 1) + "=" + std::to_string(levels_[j]->used()) + "\n";
  }
  for (size_t j = 0; j < levels_.size(); ++j) {
    const Level& l = *levels_[j];
    out += "\n\\" + std::to_string(j + 1) + "-grams:\n";
    for (size_t i = 0; i < l.size(); ++i) {
      if (interrupt.stop()) return interrupted();
      if (Level::empty_slot(l.entries[i])) continue;
      append_number(out, l.entries[i].prob);
      out += '\t';
      // The words, left to right: this entry's first word, then its parent's, and so on.
      uint32_t e = static_cast<uint32_t>(i);
      for (size_t k = j; k > 0; --k) {
        out += vocab_.view(levels_[k]->entries[e].first);
        out += ' ';
        e = levels_[k]->entries[e].parent;
      }
      out += vocab_.view(e);
      if (j + 1 < levels_.size()) {
        out += '\t';
        append_number(out, l.entries[i].backoff);
      }
      out += '\n';
    }
  }
  out += "\n\\end\\\n";
  return {};
}

Result<void> KneserNeyModel::to_arpa(const std::string& path, InterruptCheck& interrupt) const {
  if (path.find('\0') != std::string::npos) {
    return value_error("file name contained an unexpected NUL byte");
  }
  std::string text;
  MV_RETURN_IF_ERROR(write_arpa(text, interrupt));
  // Non-blocking, so that a named pipe without a reader fails at once instead of waiting.
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error_from(errno);
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error_from(errno);
  if (!S_ISREG(st.st_mode)) return os_error("not a regular file: " + path);
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, std::min<size_t>(left, size_t{1} << 24));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error_from(errno);
    }
    if (n == 0) return os_error("failed to write the whole file");
    p += n;
    left -= static_cast<size_t>(n);
  }
  closer.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) return os_error_from(errno);
  return {};
}

Result<KneserNeyModel> KneserNeyModel::from_arpa(const std::string& path,
                                                 InterruptCheck& interrupt) {
  if (path.find('\0') != std::string::npos) {
    return value_error("file name contained an unexpected NUL byte");
  }
  WholeFile file = read_whole_file(path, kMaxArpaBytes);
  switch (file.status) {
    case WholeFile::kRead:
      return from_arpa_text(file.bytes, interrupt);
    case WholeFile::kSystemError:
      return os_error_from(file.error);
    case WholeFile::kNotRegular:
      return os_error("not a regular file: " + path);
    case WholeFile::kTooLarge:
      return value_error("ARPA file too large: " + std::to_string(file.size) +
                         " bytes, more than the limit of " + std::to_string(kMaxArpaBytes));
  }
  return internal_error("unknown file read status");
}

Result<KneserNeyModel> KneserNeyModel::from_arpa_text(std::string_view text,
                                                      InterruptCheck& interrupt) {
  KneserNeyModel m(1);
  MV_RETURN_IF_ERROR(m.parse_arpa(text, interrupt));
  return m;
}

namespace {

// Lines of a text with their numbers (from 1); a final line without "\n" counts too.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}
  bool next(std::string_view& line) {
    if (rest_.empty()) return false;
    const size_t nl = rest_.find('\n');
    line = rest_.substr(0, nl);
    rest_ = nl == std::string_view::npos ? std::string_view() : rest_.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number_;
    return true;
  }
  // The next line that is not blank.
  bool next_content(std::string_view& line) {
    while (next(line)) {
      if (!trim(line).empty()) return true;
    }
    return false;
  }
  size_t number() const { return number_; }
  static std::string_view trim(std::string_view s) {
    while (!s.empty() && is_arpa_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_arpa_space(s.back())) s.remove_suffix(1);
    return s;
  }

 private:
  std::string_view rest_;
  size_t number_ = 0;
};

// Splits a line at runs of spaces and tabs into at most max fields; false when there are more.
bool split_fields(std::string_view line, std::vector<std::string_view>& out, size_t max) {
  out.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_arpa_space(line[i])) ++i;
    if (i == line.size()) break;
    size_t j = i;
    while (j < line.size() && !is_arpa_space(line[j])) ++j;
    if (out.size() == max) return false;
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return true;
}

// A finite number in single precision, read as such (so that the shortest text written for a
// value reads back as exactly that value); a magnitude too small for it reads as 0.
bool parse_number(std::string_view s, float& v) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (p != end) return false;
  if (ec == std::errc()) return std::isfinite(v);
  if (ec != std::errc::result_out_of_range) return false;
  double d;
  auto [q, dec] = std::from_chars(s.data(), end, d);
  const bool tiny =
      dec == std::errc() ? std::fabs(d) < 1.0 : s.find("e-") != s.npos || s.find("E-") != s.npos;
  if (q != end || !tiny) return false;
  v = 0.0f;
  return true;
}

bool parse_count(std::string_view s, uint64_t& v) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  return ec == std::errc() && p == end && !s.empty();
}

}  // namespace

// A file may leave out shorter forms of its n-grams: dropping the first word gives the entry
// an n-gram is stored under, and dropping the last gives the context whose chain leads to it.
// Each missing one is added, scored as a lookup scores it before it exists (by backing off),
// with a backoff weight of 1, so the file's model is unchanged.
Result<uint32_t> KneserNeyModel::complete(const uint32_t* words, size_t n) {
  uint32_t id = words[n - 1];
  size_t j = 1;
  for (; j < n; ++j) {
    const uint32_t found = levels_[j]->find(id, words[n - 1 - j]);
    if (found == kNoId) break;
    id = found;
  }
  if (j == n) return id;
  MV_ASSIGN_OR_RETURN(const uint32_t suffix, complete(words + 1, n - 1));
  MV_RETURN_IF_ERROR(complete(words, n - 1));
  const double p = log10_prob(words, n - 1, words[n - 1]);
  const uint32_t added = levels_[n - 1]->insert(suffix, words[0]);
  if (added == kNoId) return memory_error("too many distinct n-grams");
  levels_[n - 1]->entries[added].prob = static_cast<float>(p);
  return added;
}

Result<uint32_t> KneserNeyModel::attach(const uint32_t* words, size_t n) {
  MV_ASSIGN_OR_RETURN(const uint32_t suffix, complete(words + 1, n - 1));
  MV_RETURN_IF_ERROR(complete(words, n - 1));
  Level& l = *levels_[n - 1];
  if (l.find(suffix, words[0]) != kNoId) return kNoId;
  const uint32_t added = l.insert(suffix, words[0]);
  if (added == kNoId) return memory_error("too many distinct n-grams");
  return added;
}

Result<void> KneserNeyModel::parse_arpa(std::string_view text, InterruptCheck& interrupt) {
  Lines lines(text);
  std::string_view line;
  auto fail = [&](const std::string& what) {
    return value_error("ARPA file line " + std::to_string(lines.number()) + ": " + what);
  };
  // Anything before "\data\" is a comment.
  bool found = false;
  while (lines.next(line)) {
    if (Lines::trim(line) == "\\data\\") {
      found = true;
      break;
    }
  }
  if (!found) return value_error("not an ARPA file: no \\data\\ line");
  std::vector<uint64_t> declared;
  while (true) {
    if (!lines.next_content(line)) return fail("the file ends in its \\data\\ section");
    line = Lines::trim(line);
    if (line.substr(0, 6) != "ngram ") break;
    const std::string_view spec = Lines::trim(line.substr(6));
    const size_t eq = spec.find('=');
    uint64_t n, c;
    if (eq == std::string_view::npos || !parse_count(Lines::trim(spec.substr(0, eq)), n) ||
        !parse_count(Lines::trim(spec.substr(eq + 1)), c)) {
      return fail("expected 'ngram N=COUNT'");
    }
    if (n != declared.size() + 1) {
      return fail("expected the count of " + std::to_string(declared.size() + 1) + "-grams");
    }
    if (n > kMaxKneserNeyOrder) {
      return fail("order above the limit of " + std::to_string(kMaxKneserNeyOrder));
    }
    declared.push_back(c);
  }
  if (declared.empty()) return fail("expected 'ngram 1=COUNT'");
  const size_t order = declared.size();
  KneserNeyModel m(order);
  m.has_counts_ = false;
  m.fitted_ = true;  // lookups back off through what is read so far
  std::vector<bool> seen_unigram(3, false);
  std::vector<std::string_view> fields;
  std::vector<uint32_t> ids;
  for (size_t n = 1; n <= order; ++n) {
    // The header is the line that ended the section before (or the \\data\\ section).
    const std::string header = "\\" + std::to_string(n) + "-grams:";
    if (Lines::trim(line) != header) return fail("expected " + header);
    Level& l = *m.levels_[n - 1];
    uint64_t entries = 0;
    bool more = lines.next_content(line);
    for (; more && Lines::trim(line).substr(0, 1) != "\\"; more = lines.next_content(line)) {
      if (interrupt.stop()) return interrupted();
      if (!split_fields(line, fields, n + 2) || fields.size() < n + 1) {
        return fail("expected a log10 probability, " + std::to_string(n) +
                    " words and an optional backoff weight");
      }
      float prob, backoff = 0.0f;
      if (!parse_number(fields[0], prob)) {
        return fail("invalid probability " + quoted(fields[0]));
      }
      if (fields.size() == n + 2 && !parse_number(fields[n + 1], backoff)) {
        return fail("invalid backoff weight " + quoted(fields[n + 1]));
      }
      ids.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const std::string_view w = fields[i + 1];
        if (!is_valid_utf8(w)) return fail("a word is not UTF-8");
        if (n == 1) {
          ids[i] = m.intern(w);
          if (ids[i] == kNoId) return fail("too many distinct words");
        } else {
          ids[i] = m.vocab_.find(w);
          if (ids[i] == kNoId) return fail("the word " + quoted(w) + " is not among the 1-grams");
        }
      }
      uint32_t id;
      if (n == 1) {
        id = ids[0];
        if (id >= seen_unigram.size()) seen_unigram.resize(id + 1, false);
        if (seen_unigram[id]) return fail("the 1-gram " + quoted(fields[1]) + " appears twice");
        seen_unigram[id] = true;
      } else {
        MV_ASSIGN_OR_RETURN(id, m.attach(ids.data(), n));
        if (id == kNoId) return fail("an n-gram appears twice");
      }
      // "<s>" is never predicted: the -99 files write for it is a probability of 0.
      Entry& e = l.entries[id];
      e.prob = static_cast<float>(n == 1 && id == kBosId && prob <= kArpaZero ? kNegInf : prob);
      e.backoff = n < order ? static_cast<float>(backoff) : 0.0f;
      ++entries;
    }
    if (entries != declared[n - 1]) {
      return fail("the " + std::to_string(n) + "-grams section has " + std::to_string(entries) +
                  " entries where \\data\\ says " + std::to_string(declared[n - 1]));
    }
    if (n == 1) {
      // The three words every model has, when the file leaves them out.
      for (uint32_t w : {kBosId, kEosId, kUnkId}) {
        if (!seen_unigram[w]) {
          l.entries[w].prob = static_cast<float>(w == kBosId ? kNegInf : kArpaMissing);
        }
      }
    }
    if (!more) return fail("the file ends before \\end\\");
  }
  if (Lines::trim(line) != "\\end\\") return fail("expected \\end\\");
  for (auto& level : m.levels_) level->count.clear();
  m.freeze();
  *this = std::move(m);
  return {};
}

// ---------------------------------------------------------------------------------------------
// State:
//   order, fitted, has_counts; when fitted: vocabulary, discounts (when has_counts), and each
//   order's entries (parent and first word above the unigrams, count when has_counts, log10
//   probability, log10 backoff below the full order).

std::string KneserNeyModel::state() const {
  ByteWriter w;
  w.u64(order_);
  w.boolean(fitted_);
  w.boolean(has_counts_);
  if (!fitted_) return std::move(w).take();
  w.u64(vocab_.size());
  for (uint32_t i = 0; i < vocab_.size(); ++i) w.str(vocab_.view(i));
  if (has_counts_) {
    for (const auto& d : discounts_) {
      for (double v : d) w.f64(v);
    }
  }
  // Entries are written in slot order and numbered densely as written; parents by those
  // numbers.
  std::vector<uint32_t> rank_below, rank;
  for (size_t j = 0; j < levels_.size(); ++j) {
    const Level& l = *levels_[j];
    w.u64(l.used());
    rank.assign(l.size(), 0);
    uint32_t next = 0;
    for (size_t i = 0; i < l.size(); ++i) {
      const Entry& e = l.entries[i];
      if (Level::empty_slot(e)) continue;
      rank[i] = next++;
      if (j > 0) {
        w.u64(j == 1 ? e.parent : rank_below[e.parent]);
        w.u64(e.first);
      }
      if (has_counts_) w.u64(l.count_of(i, j + 1 == levels_.size()));
      w.f64(e.prob);
      if (j + 1 < levels_.size()) w.f64(e.backoff);
    }
    std::swap(rank_below, rank);
  }
  return std::move(w).take();
}

Result<void> KneserNeyModel::restore(std::string_view bytes) {
  ByteReader r(bytes);
  uint64_t order;
  bool fitted, has_counts;
  if (!r.u64(order) || !r.boolean(fitted) || !r.boolean(has_counts)) return r.error();
  if (order != order_) return value_error("state is for a model of another order");
  KneserNeyModel m(order_);
  if (fitted) {
    uint64_t nvocab;
    if (!r.count(nvocab)) return r.error();
    if (nvocab < 3) return value_error("inconsistent vocabulary in state");
    for (uint64_t i = 0; i < nvocab; ++i) {
      std::string_view word;
      if (!r.str(word)) return r.error();
      if (m.intern(word) != i) return value_error("duplicate word in state");
    }
    if (m.vocab_.size() != nvocab) return value_error("inconsistent vocabulary in state");
    if (has_counts) {
      m.discounts_.resize(m.levels_.size());
      for (auto& d : m.discounts_) {
        for (double& v : d) {
          if (!r.f64(v)) return r.error();
          if (!(v >= 0) || !(v <= 3)) return value_error("invalid discount in state");
        }
      }
    }
    InterruptCheck interrupt(4096);
    const size_t order_levels = m.levels_.size();
    for (size_t j = 0; j < order_levels; ++j) {
      Level& l = *m.levels_[j];
      const bool with_backoff = j + 1 < order_levels;
      uint64_t size;
      if (!r.count(size, 8)) return r.error();
      if (j == 0 && size != nvocab) return value_error("unigrams do not match the vocabulary");
      if (j > 0) {
        l.index.reserve(size);
      }
      const size_t below = j == 0 ? 0 : m.levels_[j - 1]->size();
      for (uint64_t i = 0; i < size; ++i) {
        if (interrupt.stop()) return interrupted();
        if (j > 0) {
          uint64_t parent, first;
          if (!r.u64(parent) || !r.u64(first)) return r.error();
          if (parent >= below || first >= nvocab) return value_error("id out of range in state");
          if (l.find(static_cast<uint32_t>(parent), static_cast<uint32_t>(first)) != kNoId) {
            return value_error("duplicate n-gram in state");
          }
          if (l.insert(static_cast<uint32_t>(parent), static_cast<uint32_t>(first)) == kNoId) {
            return value_error("too many n-grams in state");
          }
        }
        if (has_counts) {
          uint64_t c;
          if (!r.u64(c)) return r.error();
          if (c > std::numeric_limits<uint32_t>::max()) return value_error("count too large");
          l.count[i] = static_cast<uint32_t>(c);
        }
        double prob, backoff = 0.0;
        if (!r.f64(prob) || (with_backoff && !r.f64(backoff))) return r.error();
        Entry& e = l.entries[i];
        e.prob = static_cast<float>(prob);
        e.backoff = static_cast<float>(backoff);
        // -infinity is a probability of 0; nothing else that is not finite is a probability.
        if (!(std::isfinite(e.prob) || e.prob < 0) || !std::isfinite(e.backoff)) {
          return value_error("invalid probability in state");
        }
      }
    }
    if (has_counts && m.levels_[0]->count[kBosId] == 0) {
      return value_error("inconsistent counts in state");
    }
    if (!has_counts) {
      for (auto& level : m.levels_) level->count.clear();
    }
  }
  if (!r.at_end()) return r.error("trailing bytes in state");
  m.freeze();
  m.fitted_ = fitted;
  m.has_counts_ = has_counts || !fitted;
  *this = std::move(m);
  return {};
}

}  // namespace mv::lm
