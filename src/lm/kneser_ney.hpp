// An n-gram language model with interpolated modified Kneser-Ney smoothing, read from and
// written to ARPA files.
//
// Sentences are scored from a single "<s>": a model of order n reads the sentence a b as
// <s> a b </s>, and any run of "<s>" padding before a word folds into that one "<s>", since
// nothing ever precedes it. Each order has three discounts (for n-grams seen once, twice, and
// three or more times) estimated from that order's counts of counts; lower orders count the
// distinct words seen before an n-gram instead of its occurrences, except for n-grams that
// start with "<s>", which cannot be preceded. Unknown words are scored as "<unk>", which takes
// its probability from the uniform share every order passes down, so it is never 0.
//
//   KneserNeyModel m(3);
//   for (auto& s : sentences) m.count_sentence(ids_of(s));   // ids from m.intern(word)
//   m.estimate(interrupt);
//   m.log10_prob(history, k, m.word_id("sat"));               // log10 p(sat | history)
//
// Storage: one table per order. An n-gram w1..wn is the pair (id of w2..wn one order down,
// id of w1), so every suffix of a stored n-gram is stored too and a lookup extends a match one
// word to the left at a time. While counting, the pairs are numbered as they come and found
// through a hash index; estimating freezes each order into an open-addressing table whose
// slots hold the pair and the values together. A unigram's id is its word's id. Each entry keeps
// its raw count (only for n-grams of the full order and those that start with "<s>", which are what
// models fitted on parts of a text add up to), its log10 probability and, below the full order, its
// log10 backoff weight as a context. The tables are the ARPA file's contents, plus the counts.
// Probabilities are computed in double and kept, as in ARPA files, in single precision (their log10
// to about 7 digits).
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "base/result.hpp"
#include "lm/idseq.hpp"

namespace mv::lm {

// The highest order a model may have: scoring walks at most this many words per token.
inline constexpr uint64_t kMaxKneserNeyOrder = 64;
// The largest ARPA file from_arpa reads (it is read whole).
inline constexpr size_t kMaxArpaBytes = size_t{1} << 36;

// The most n-grams of one order: frozen, an order takes half as many slots again, each
// numbered below kNoId.
inline constexpr uint64_t kMaxLevelEntries = 0xA0000000u;

inline constexpr uint32_t kBosId = 0;  // "<s>"
inline constexpr uint32_t kEosId = 1;  // "</s>"
inline constexpr uint32_t kUnkId = 2;  // "<unk>"

// An array of trivially copyable items, in one of two forms, both kept in memory mapped from
// the operating system, so that what a model frees goes back to it at once (these are the
// model's bulk). A growing column is kept in blocks of 64 Ki items: it never copies what it
// holds and never holds more than one block of spare room, where a vector may hold as much
// spare room as items. A fixed one (mapped) is one mapping, asked to be backed by huge pages:
// the frozen tables are read at random, and with small pages nearly every lookup would also
// miss the address-translation cache.
template <class T>
class Column {
 public:
  static constexpr size_t kShift = 16;
  static constexpr size_t kBlock = size_t{1} << kShift;

  Column() = default;
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;
  Column(Column&& o) noexcept { take(o); }
  Column& operator=(Column&& o) noexcept {
    if (this != &o) {
      clear();
      take(o);
    }
    return *this;
  }
  ~Column() { clear(); }

  // A fixed column of n items, each v (a growing one when it is small, as huge pages would
  // waste much of it).
  static Column mapped(size_t n, T v) {
    Column c;
    if (n * sizeof(T) < 2 * kHuge) {
      c.resize(n, v);
      return c;
    }
    const size_t bytes = (n * sizeof(T) + kHuge - 1) / kHuge * kHuge;
    T* base = static_cast<T*>(map(bytes));
#ifdef MADV_HUGEPAGE
    ::madvise(base, bytes, MADV_HUGEPAGE);
#endif
    c.maps_.push_back({base, bytes});
    for (size_t i = 0; i < n; i += kBlock) c.blocks_.push_back(base + i);
    std::fill(base, base + n, v);
    c.size_ = n;
    return c;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return blocks_[i >> kShift][i & (kBlock - 1)]; }
  const T& operator[](size_t i) const { return blocks_[i >> kShift][i & (kBlock - 1)]; }
  // Only for a growing column.
  void push_back(T v) {
    if ((size_ & (kBlock - 1)) == 0 && (size_ >> kShift) == blocks_.size()) {
      T* block = static_cast<T*>(map(kBlock * sizeof(T)));
      maps_.push_back({block, kBlock * sizeof(T)});
      blocks_.push_back(block);
    }
    (*this)[size_++] = v;
  }
  // Sets the size to n, new items to v (a growing column).
  void resize(size_t n, T v = T()) {
    while (size_ < n) push_back(v);
    size_ = n;
    while (blocks_.size() > (n + kBlock - 1) >> kShift) {
      ::munmap(maps_.back().first, maps_.back().second);
      maps_.pop_back();
      blocks_.pop_back();
    }
  }
  // Sets n items, all to v (a growing column).
  void assign(size_t n, T v) {
    resize(0);
    resize(n, v);
  }
  void clear() {
    for (const auto& [p, bytes] : maps_) ::munmap(p, bytes);
    std::vector<std::pair<void*, size_t>>().swap(maps_);
    std::vector<T*>().swap(blocks_);
    size_ = 0;
  }

 private:
  static constexpr size_t kHuge = size_t{2} << 20;
  static void* map(size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  void take(Column& o) {
    blocks_ = std::exchange(o.blocks_, {});
    maps_ = std::exchange(o.maps_, {});
    size_ = std::exchange(o.size_, 0);
  }

  std::vector<T*> blocks_;                      // where each block of kBlock items starts
  std::vector<std::pair<void*, size_t>> maps_;  // the mappings, each unmapped when freed
  size_t size_ = 0;
};

// An allocator that maps large blocks straight from the operating system (and gives them back
// when freed), for the hash indexes and the temporary arrays of estimation, so that a model
// leaves no freed bulk behind in the process; small blocks come from the usual allocator.
template <class T>
struct MappedAllocator {
  using value_type = T;
  static constexpr size_t kLarge = size_t{1} << 20;

  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(size_t n) {
    if (n * sizeof(T) < kLarge) return std::allocator<T>().allocate(n);
    void* p =
        ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kLarge) {
      std::allocator<T>().deallocate(p, n);
    } else {
      ::munmap(p, n * sizeof(T));
    }
  }
  template <class U>
  bool operator==(const MappedAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using MappedVector = std::vector<T, MappedAllocator<T>>;

class KneserNeyModel {
 public:
  static constexpr int kStateVersion = 1;

  // An unfitted model; the order must be 1..kMaxKneserNeyOrder (see check_order).
  explicit KneserNeyModel(uint64_t order);
  KneserNeyModel(KneserNeyModel&&) noexcept = default;
  KneserNeyModel& operator=(KneserNeyModel&&) noexcept = default;

  // Returns an error unless 1 <= order <= kMaxKneserNeyOrder.
  static Result<void> check_order(uint64_t order);

  uint64_t order() const { return order_; }
  bool fitted() const { return fitted_; }
  // Whether the model holds the counts it was estimated from (a model read from an ARPA file
  // holds probabilities only, and cannot be merged or fitted further).
  bool has_counts() const { return has_counts_; }
  // Returns the number of words: "<s>", "</s>", "<unk>" and every other word (0 before fit).
  size_t vocab_size() const { return fitted_ ? vocab_.size() : 0; }
  // Returns the number of n-grams of each order, unigrams first (empty before fit).
  std::vector<uint64_t> ngram_counts() const;
  // Returns the discounts (D1, D2, D3+) of each order, unigrams first; empty when the model
  // was read from an ARPA file or is not fitted.
  const std::vector<std::array<double, 3>>& discounts() const { return discounts_; }

  // ---- Fitting: intern each sentence's words, count the sentences, then estimate.

  // Returns the id of word, adding it when new; kNoId when the vocabulary is full.
  uint32_t intern(std::string_view word);
  // Returns the id of a known word, or kUnkId.
  uint32_t word_id(std::string_view word) const {
    const uint32_t id = vocab_.find(word);
    return id == kNoId ? kUnkId : id;
  }
  std::string_view word(uint32_t id) const { return vocab_.view(id); }

  // Counts one sentence given as word ids (without "<s>" and "</s>", which it adds). Fails
  // when a table is full or a count overflows; the model is then only fit to be dropped.
  Result<void> count_sentence(const uint32_t* ids, size_t n);
  // Adds the counts of other (of the same order) to this model's counts. Fails when other has
  // no counts, when the orders differ or when a table is full.
  Result<void> add_counts(const KneserNeyModel& other, InterruptCheck& interrupt);
  // Computes every probability and backoff weight from the counts and marks the model fitted.
  // Fails when nothing was counted or when a signal handler raised.
  Result<void> estimate(InterruptCheck& interrupt);

  // ---- Scoring
  //
  // A history is kept as its chain: chain[j] is the stored n-gram of order j + 1 made of the
  // history's last j + 1 words, for as long as those are stored (at most order - 1 of them).
  // The chain is all that scoring the next word needs, and scoring gives the next chain.

  // Returns log10 p(word | the history whose chain is chain[0..n)), and writes the chain of the
  // history followed by word to out (room for order - 1 ids), its length to out_n.
  // -infinity before fit.
  double advance(const uint32_t* chain, size_t n, uint32_t word, uint32_t* out,
                 size_t& out_n) const;
  // Writes the chain of a history of word ids (most recent last) to out; returns its length.
  // Only the last order - 1 words matter, and nothing before a "<s>".
  size_t chain_of(const uint32_t* history, size_t k, uint32_t* out) const;
  // Whether chain[0..n) names stored n-grams of orders 1..n (states held by callers).
  bool chain_in_range(const uint32_t* chain, size_t n) const;
  // Returns log10 p(word | history), history being word ids with the most recent last.
  // Fitted on [[a, b]]: log10_prob({<s>}, 1, a) is the log10 of p(a | <s>).
  double log10_prob(const uint32_t* history, size_t k, uint32_t word) const;
  // A number that differs between models (each fit, read or restore makes a new one), so that
  // a chain held by a caller is used only with the model that made it.
  uint64_t stamp() const { return stamp_; }

  // ---- ARPA files

  // Returns the model an ARPA text describes. Malformed text gives a ValueError naming the
  // line. N-grams whose shorter forms (dropping words on the left) are missing get those
  // forms added, scored by backing off; a missing "</s>" or "<unk>" gets log10 probability
  // -100.
  static Result<KneserNeyModel> from_arpa_text(std::string_view text, InterruptCheck& interrupt);
  // Reads the ARPA file at path (read whole, at most kMaxArpaBytes).
  static Result<KneserNeyModel> from_arpa(const std::string& path, InterruptCheck& interrupt);
  // Writes the model as an ARPA file at path. Fails for an unfitted model and for words that
  // an ARPA file cannot hold (empty, or with whitespace).
  Result<void> to_arpa(const std::string& path, InterruptCheck& interrupt) const;
  // The ARPA text itself, written to out.
  Result<void> write_arpa(std::string& out, InterruptCheck& interrupt) const;

  // ---- State (pickling): the vocabulary and every table as they are.
  std::string state() const;
  Result<void> restore(std::string_view bytes);

 private:
  // One order's n-grams: entry i is the n-gram (its first word, then the words of entry
  // `parent` one order down); unigram i is word i. An entry's key and values sit together, so
  // a lookup touches one place once it has found the entry's number.
  struct Entry {
    uint32_t parent;
    uint32_t first;
    float prob;     // log10 p(last word | the others)
    float backoff;  // log10 backoff weight as a context; at the full order, the raw count
  };
  struct Level {
    struct Probe {
      uint32_t parent, first;
    };
    struct Hash {
      using is_transparent = void;
      const Level* l;
      size_t operator()(uint32_t i) const {
        const Entry& e = l->entries[i];
        return of(e.parent, e.first);
      }
      size_t operator()(Probe p) const { return of(p.parent, p.first); }
      static size_t of(uint32_t parent, uint32_t first) {
        return absl::HashOf((static_cast<uint64_t>(parent) << 32) | first);
      }
    };
    struct Eq {
      using is_transparent = void;
      const Level* l;
      bool operator()(uint32_t a, uint32_t b) const { return a == b; }
      bool operator()(uint32_t a, Probe b) const {
        const Entry& e = l->entries[a];
        return e.parent == b.parent && e.first == b.first;
      }
      bool operator()(Probe a, uint32_t b) const { return (*this)(b, a); }
    };

    Level() : index(0, Hash{this}, Eq{this}) {}
    // The index's functors point at this level: it never moves (levels live behind pointers).
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // The range of entry numbers: entries, or slots once frozen (empty ones have first kNoId).
    size_t size() const { return entries.size(); }
    // The number of n-grams.
    size_t used() const { return frozen ? used_slots : entries.size(); }
    static bool empty_slot(const Entry& e) { return e.first == kNoId; }

    uint32_t find(uint32_t p, uint32_t f) const {
      if (frozen) {
        const size_t cap = entries.size();
        size_t slot = home(p, f, cap);
        for (;;) {
          const Entry& e = entries[slot];
          if (e.first == f && e.parent == p) return static_cast<uint32_t>(slot);
          if (e.first == kNoId) return kNoId;
          if (++slot == cap) slot = 0;
        }
      }
      auto it = index.find(Probe{p, f});
      return it == index.end() ? kNoId : *it;
    }
    // Returns the entry (p, f), added with count 0 when new; kNoId when the table is full.
    // Only before the level is frozen.
    uint32_t insert(uint32_t p, uint32_t f) {
      auto it = index.find(Probe{p, f});
      if (it != index.end()) return *it;
      if (entries.size() >= kMaxLevelEntries) return kNoId;
      const auto id = static_cast<uint32_t>(entries.size());
      entries.push_back(Entry{p, f, 0.0f, 0.0f});
      count.push_back(0);
      index.insert(id);
      return id;
    }
    // The slot where the search for (p, f) starts in a table of cap slots: a fixed mix of the
    // key (so that a model's layout, and the order of its ARPA file, is the same in every run),
    // scaled to the table.
    static size_t home(uint32_t p, uint32_t f, size_t cap) {
      uint64_t x = (static_cast<uint64_t>(p) << 32) | f;
      x ^= x >> 33;
      x *= 0xff51afd7ed558ccdull;
      x ^= x >> 33;
      x *= 0xc4ceb9fe1a85ec53ull;
      x ^= x >> 33;
      return static_cast<size_t>((static_cast<unsigned __int128>(x) * cap) >> 64);
    }

    // The raw count of entry i (n-grams of the full order and those starting with "<s>"; 0
    // for the others), top telling whether this is the full order.
    uint32_t count_of(size_t i, bool top) const {
      if (!frozen) return count[i];
      if (top) return std::bit_cast<uint32_t>(entries[i].backoff);
      auto it = start_counts.find(static_cast<uint32_t>(i));
      return it == start_counts.end() ? 0 : it->second;
    }

    Column<Entry> entries;
    // Raw counts while counting. Frozen, the full order keeps each count in its entry (where
    // a backoff weight would be: it has none) and the others keep only the counts of the
    // n-grams that start with "<s>" (start_counts), the only ones not 0. Empty for a model
    // read from an ARPA file.
    Column<uint32_t> count;
    absl::flat_hash_map<uint32_t, uint32_t, absl::Hash<uint32_t>, std::equal_to<uint32_t>,
                        MappedAllocator<std::pair<const uint32_t, uint32_t>>>
        start_counts;
    // While counting, entries are numbered in order of insertion and found through the index.
    // Once frozen (for scoring), each entry sits in its slot of an open-addressing table with
    // its key and values together, so a lookup reads one place.
    absl::flat_hash_set<uint32_t, Hash, Eq, MappedAllocator<uint32_t>> index;  // not for unigrams
    bool frozen = false;
    size_t used_slots = 0;
  };

  // Turns every level above the unigrams into its open-addressing table, renumbering the
  // entries (and the parents that point at them).
  void freeze();

  uint32_t find(size_t level, uint32_t parent, uint32_t first) const {
    if (level == 0) return first < levels_[0]->size() ? first : kNoId;
    return levels_[level]->find(parent, first);
  }
  // Adds `by` to a count, failing on overflow.
  static Result<void> add_count(uint32_t& count, uint64_t by);
  Result<void> parse_arpa(std::string_view text, InterruptCheck& interrupt);
  // Adds the n-gram words[0..n) to an ARPA model being read, and every shorter form of it
  // (dropping words on either end) that is missing so far; returns its entry, or kNoId when it
  // was there already.
  Result<uint32_t> attach(const uint32_t* words, size_t n);
  // Returns the entry of words[0..n), adding it with the probability a lookup gives it now when
  // it is missing (and its shorter forms likewise).
  Result<uint32_t> complete(const uint32_t* words, size_t n);

  uint64_t order_;
  bool fitted_ = false;
  bool has_counts_ = true;
  Interner vocab_;
  std::vector<std::unique_ptr<Level>> levels_;  // one per order, unigrams first
  std::vector<std::array<double, 3>> discounts_;
  uint64_t stamp_;
};

}  // namespace mv::lm
