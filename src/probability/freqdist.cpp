// Frequency distributions: counting, ranking and the text tables of tabulate and plot.
#include "probability/freqdist.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace mv::probability {

namespace {

// The keys of a map keyed by small strings, sorted by bytes.
template <class Map>
std::vector<std::string_view> sorted_keys(const Map& map) {
  std::vector<std::string_view> out;
  out.reserve(map.size());
  for (const auto& entry : map) out.push_back(entry.first.view());
  std::sort(out.begin(), out.end());
  return out;
}

// Every overflow error names the quantity whose 64-bit addition failed.
Error overflow(const char* what) {
  return Error{ErrorKind::kOverflow,
               std::string(what) + " does not fit in an unsigned 64-bit integer"};
}

// Ranking order of most_common: count descending, then sample ascending by bytes.
struct Ranks {
  // Returns true when a should be listed before b. With a count of 5 against 3, a comes first.
  // With equal counts, "ant" comes before "bee".
  bool operator()(const CountRow& a, const CountRow& b) const {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  }
};

// Appends sample padded with spaces on the right to width characters (Unicode scalar
// values); a longer sample is written whole.
void append_padded(std::string& out, std::string_view sample, size_t width) {
  out.append(sample);
  // Width is counted in Unicode scalar values, so a two-byte "é" counts as one character.
  size_t chars = text::count_chars(sample);
  if (chars < width) out.append(width - chars, ' ');
}

}  // namespace

FreqDist::FreqDist() : counts_(0, SeededHash{HashKey::from_seed(fresh_seed())}) {}

uint64_t FreqDist::count(std::string_view sample) const {
  auto it = counts_.find(sample);
  return it == counts_.end() ? 0 : it->second;
}

double FreqDist::freq(std::string_view sample) const {
  // An empty distribution gives 0.0 instead of dividing by zero.
  if (total_ == 0) return 0.0;
  return static_cast<double>(count(sample)) / static_cast<double>(total_);
}

std::optional<std::string_view> FreqDist::max() const {
  const std::pair<const SmallString, uint64_t>* best = nullptr;
  for (const auto& entry : counts_) {
    // With >=, the last entry with the top count in hash-map iteration order wins a tie. An empty
    // distribution yields nullopt.
    if (!best || entry.second >= best->second) best = &entry;
  }
  if (!best) return std::nullopt;
  return best->first.view();
}

std::vector<std::string_view> FreqDist::hapaxes() const {
  std::vector<std::string_view> out;
  for (const auto& [sample, c] : counts_) {
    if (c == 1) out.push_back(sample.view());
  }
  return out;
}

std::vector<std::string_view> FreqDist::samples() const { return sorted_keys(counts_); }

std::vector<CountRow> FreqDist::most_common(std::optional<uint64_t> n) const {
  const size_t b = counts_.size();
  // A missing n means every sample. An n above the sample count is clamped to it, and n = 0 gives
  // an empty list.
  const size_t keep = n ? static_cast<size_t>(std::min<uint64_t>(*n, b)) : b;
  std::vector<CountRow> rows;
  if (keep == 0) return rows;
  Ranks ranks;
  // With 100 samples, n = 30 sorts everything (120 >= 100), while n = 10 uses the bounded heap.
  if (keep * 4 >= b) {
    // Most rows are kept: sort them all.
    rows.reserve(b);
    for (const auto& [sample, c] : counts_) rows.emplace_back(sample.view(), c);
    std::sort(rows.begin(), rows.end(), ranks);
    rows.resize(keep);
    return rows;
  }
  // A few rows out of many: keep the best `keep` in a heap whose top is the worst kept row, so
  // most entries are turned away by one comparison with it.
  rows.reserve(keep);
  for (const auto& [sample, c] : counts_) {
    if (rows.size() < keep) {
      rows.emplace_back(sample.view(), c);
      // Under Ranks the heap's front is the lowest-ranked row kept, the one to evict first.
      std::push_heap(rows.begin(), rows.end(), ranks);
      continue;
    }
    const CountRow& worst = rows.front();
    // A smaller count can never beat the worst row. An equal count falls through to the tie-break
    // by bytes below.
    if (c < worst.second) continue;
    CountRow row(sample.view(), c);
    if (!ranks(row, worst)) continue;
    std::pop_heap(rows.begin(), rows.end(), ranks);
    rows.back() = row;
    std::push_heap(rows.begin(), rows.end(), ranks);
  }
  // sort_heap orders the kept rows best first, matching the full-sort branch.
  std::sort_heap(rows.begin(), rows.end(), ranks);
  return rows;
}

Error FreqDist::overflow_error() const { return overflow("the total count N"); }

Result<void> FreqDist::inc(std::string_view sample, uint64_t count) {
  uint64_t new_total;
  // The total is checked before the map is touched, so an overflowing total inserts nothing.
  if (__builtin_add_overflow(total_, count, &new_total)) return overflow("the total count N");
  auto it = counts_.find(sample);
  if (it == counts_.end()) {
    it = counts_.try_emplace(SmallString(sample), uint64_t{0}).first;
  }
  uint64_t new_count;
  if (__builtin_add_overflow(it->second, count, &new_count)) {
    return overflow("the count of a sample");
  }
  it->second = new_count;
  total_ = new_total;
  return {};
}

Result<FreqDist> FreqDist::plus(const FreqDist& other) const {
  // Works on a copy, so an overflow error leaves both operands unchanged.
  FreqDist out(*this);
  for (const auto& [sample, c] : other.counts_) {
    auto it = out.counts_.find(sample.view());
    if (it == out.counts_.end()) it = out.counts_.try_emplace(sample, uint64_t{0}).first;
    if (__builtin_add_overflow(it->second, c, &it->second)) {
      return overflow("the count of a sample");
    }
    if (__builtin_add_overflow(out.total_, c, &out.total_)) return overflow("the total count N");
  }
  return out;
}

FreqDist FreqDist::minus(const FreqDist& other) const {
  FreqDist out;
  for (const auto& [sample, c] : counts_) {
    const uint64_t taken = other.count(sample.view());
    // Only positive differences are kept. A sample counted 3 here and 5 in other is dropped, and
    // samples found only in other are ignored.
    if (c > taken) {
      out.counts_.try_emplace(sample, c - taken);
      out.total_ += c - taken;
    }
  }
  return out;
}

std::string FreqDist::tabulate_text(std::optional<uint64_t> n) const {
  std::string out;
  for (const auto& [sample, c] : most_common(n)) {
    append_padded(out, sample, 20);
    out.push_back(' ');
    out.append(std::to_string(c));
    out.push_back('\n');
  }
  return out;
}

std::string FreqDist::plot_text(std::optional<uint64_t> n) const {
  std::string out;
  const std::vector<CountRow> rows = most_common(n);
  if (rows.empty()) return out;
  // The rows are best first, so the front holds the largest count. A zero largest is replaced by 1
  // to avoid dividing by zero.
  const uint64_t largest = rows.front().second == 0 ? 1 : rows.front().second;
  for (const auto& [sample, c] : rows) {
    // Bars are scaled to at most 40 marks and truncated: with a largest count of 8, a count of 3
    // draws 15 marks.
    const double scaled = static_cast<double>(c) / static_cast<double>(largest) * 40.0;
    append_padded(out, sample, 15);
    out.append(" |");
    out.append(static_cast<size_t>(scaled), '#');
    out.push_back(' ');
    out.append(std::to_string(c));
    out.push_back('\n');
  }
  return out;
}

ConditionalFreqDist::ConditionalFreqDist()
    : dists_(0, SeededHash{HashKey::from_seed(fresh_seed())}) {}

std::vector<std::string_view> ConditionalFreqDist::conditions() const {
  return sorted_keys(dists_);
}

unsigned __int128 ConditionalFreqDist::N() const {
  // Sums in 128 bits because several per-condition totals, each up to 2^64 - 1, can exceed 64 bits
  // together.
  unsigned __int128 n = 0;
  for (const auto& entry : dists_) n += entry.second.N();
  return n;
}

Result<void> ConditionalFreqDist::inc(std::string_view condition, std::string_view sample) {
  auto it = dists_.find(condition);
  // An existing condition adds to its own distribution. A new condition gets one only after the
  // first add succeeds, so a failure inserts nothing.
  if (it != dists_.end()) return it->second.add(sample);
  FreqDist fd;
  MV_RETURN_IF_ERROR(fd.add(sample));
  dists_.try_emplace(SmallString(condition), std::move(fd));
  return {};
}

Result<void> ConditionalFreqDist::merge(const ConditionalFreqDist& other) {
  // Every merged distribution is built aside first, so a failure changes nothing. The
  // conditions are copied: other may be this, whose keys move when the map grows.
  std::vector<std::pair<std::string, FreqDist>> merged;
  merged.reserve(other.size());
  for (const auto& [condition, fd] : other.dists_) {
    const FreqDist* mine = find(condition.view());
    if (mine == nullptr) {
      merged.emplace_back(std::string(condition.view()), fd);
      continue;
    }
    Result<FreqDist> sum = mine->plus(fd);
    if (!sum.ok()) return sum.error();
    merged.emplace_back(std::string(condition.view()), std::move(sum).value());
  }
  // Reserving for the worst case lets the insert loop grow the map at most once before any key is
  // looked up.
  dists_.reserve(dists_.size() + merged.size());
  for (auto& [condition, fd] : merged) {
    auto it = dists_.find(condition);
    if (it != dists_.end()) {
      // Replaces the old distribution with the sum computed above. Conditions not yet present are
      // inserted.
      it->second = std::move(fd);
    } else {
      dists_.try_emplace(SmallString(condition), std::move(fd));
    }
  }
  return {};
}

Result<ConditionalFreqDist> ConditionalFreqDist::plus(const ConditionalFreqDist& other) const {
  // Merges into a copy, so a failed merge leaves this distribution unchanged.
  ConditionalFreqDist out(*this);
  MV_RETURN_IF_ERROR(out.merge(other));
  return out;
}

const FreqDist* ConditionalFreqDist::find(std::string_view condition) const {
  auto it = dists_.find(condition);
  return it == dists_.end() ? nullptr : &it->second;
}

std::vector<std::pair<std::string_view, std::vector<CountRow>>> ConditionalFreqDist::most_common(
    std::optional<uint64_t> n) const {
  std::vector<std::pair<std::string_view, std::vector<CountRow>>> out;
  out.reserve(dists_.size());
  for (const auto& [condition, dist] : dists_) {
    out.emplace_back(condition.view(), dist.most_common(n));
  }
  return out;
}

FreqDist::State FreqDist::state() const {
  State rows;
  rows.reserve(B());
  // Rows follow hash-map iteration order, not sorted order.
  for (const auto& [sample, count] : counts_) rows.emplace_back(sample.view(), count);
  return rows;
}

Result<void> FreqDist::restore(const State& rows) {
  FreqDist fd;
  fd.reserve(rows.size());
  for (const auto& [sample, count] : rows) {
    // A sample listed twice makes the whole state invalid, instead of its counts being summed.
    if (fd.contains(sample)) return value_error("duplicate sample in state");
    MV_RETURN_IF_ERROR(fd.inc(sample, count));
  }
  *this = std::move(fd);
  return {};
}

ConditionalFreqDist::State ConditionalFreqDist::state() const {
  State out;
  out.reserve(size());
  for (const auto& [condition, fd] : dists_) out.emplace_back(condition.view(), fd.state());
  return out;
}

Result<void> ConditionalFreqDist::restore(const State& rows) {
  ConditionalFreqDist cfd;
  for (const auto& [condition, fd_rows] : rows) {
    FreqDist fd;
    MV_RETURN_IF_ERROR(fd.restore(fd_rows));
    // A repeated condition rejects the whole state, and this object is left as it was.
    if (!cfd.insert(condition, std::move(fd))) return value_error("duplicate condition in state");
  }
  *this = std::move(cfd);
  return {};
}

}  // namespace mv::probability
