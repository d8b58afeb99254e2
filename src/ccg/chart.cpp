// CKY chart over spans: per-span arrays of cells, edges in one arena, categories shared.
#include "ccg/chart.hpp"

#include <cstdint>
#include <cstring>

#include "absl/container/inlined_vector.h"
#include "base/interrupt.hpp"

namespace mv::ccg {

namespace {

// Rule tags each edge with how it was made: kLex for a word's own category, the rest for the six
// combinators, and it indexes kRuleNames, so both lists must keep the same order.
enum Rule : uint8_t { kLex, kFA, kBA, kFC, kBC, kFX, kBX };
constexpr const char* kRuleNames[] = {"lex", "FA", "BA", "FC", "BC", "FX", "BX"};

// One chart entry, held by value in the edges arena; cells store only its index, and start and end
// give the half-open word span [start, end).
struct Edge {
  Category category;
  Rule rule;
  uint32_t start;
  uint32_t end;
  // The two edges combined (indices into the arena); kNoChild for a lexical edge.
  uint32_t left;
  uint32_t right;
};
// Marks the left and right fields of a lexical edge, which combined nothing.
constexpr uint32_t kNoChild = UINT32_MAX;

using Cell = absl::InlinedVector<uint32_t, 8>;

// "the span of 8 words from word 0" (words counted from 0).
std::string span_text(size_t start, size_t end) {
  // The count is end minus start, so span_text(2, 5) gives "the span of 3 words from word 2".
  return "the span of " + std::to_string(end - start) + " words from word " + std::to_string(start);
}

// Structural equality that counts its work: a node or a byte of a name is a step.
bool equal(const CatView& a, const CatView& b, uint64_t& steps) {
  // Subtrees are pre-order runs whose node kinds fix the shape, so equal sizes plus equal kinds
  // and names at every offset mean structural equality; a size mismatch rejects at once, with no
  // steps counted.
  const uint32_t n = a.node().size;
  if (n != b.node().size) return false;
  const CatNode* x = a.data->nodes.data() + a.root;
  const CatNode* y = b.data->nodes.data() + b.root;
  const char* x_names = a.data->names.data();
  const char* y_names = b.data->names.data();
  uint32_t k = 0;
  bool same = true;
  // The loop stops after the first mismatching node, so k ends as the number of nodes visited, and
  // that number is added to steps below; comparing NP with NP costs 2 name bytes plus 1 node, 3
  // steps.
  for (; k < n && same; ++k) {
    if (x[k].kind != y[k].kind) {
      same = false;
    } else if (x[k].kind == Kind::kPrimitive) {
      const uint32_t len = x[k].name_len;
      if (len != y[k].name_len) {
        same = false;
        // Leaves the loop through the condition check, after k is incremented.
        continue;
      }
      steps += len;
      const char* p = x_names + x[k].name_off;
      const char* q = y_names + y[k].name_off;
      // Names are short as a rule: a byte loop beats a call.
      if (len <= 8) {
        // Runs without an early exit; the outer loop stops once same is false.
        for (uint32_t c = 0; c < len; ++c) same &= p[c] == q[c];
      } else {
        same = std::memcmp(p, q, len) == 0;
      }
    }
  }
  steps += k;
  return same;
}

}  // namespace

Result<std::vector<std::string>> CcgChartParser::parse(const std::vector<std::string_view>& words,
                                                       const ChartLimits& limits) const {
  const size_t n = words.size();
  if (n == 0) return value_error("empty input");
  if (n > max_span_) {
    return value_error("input too long (" + std::to_string(n) + " words, max " +
                       std::to_string(max_span_) + ")");
  }
  // Every split point of every cell is tried, filled or not: refused before anything is
  // allocated when they alone pass the step limit.
  const unsigned __int128 wide = n;
  // Each span of s words has s - 1 split points, and summing over all spans gives (n^3 - n) / 6;
  // for n = 4 that is 3 + 4 + 3 = 10. It is computed in 128 bits so that n cubed cannot wrap.
  const unsigned __int128 splits = (wide * wide * wide - wide) / 6;
  if (splits > limits.chart_steps) {
    return value_error("sentence too long for the chart: " + std::to_string(n) + " words have " +
                       std::to_string(static_cast<uint64_t>(splits)) +
                       " split points, more than the limit of " +
                       std::to_string(limits.chart_steps) + " chart steps");
  }
  std::vector<Edge> edges;
  // cells[s - 1][i]: the edges over words i .. i + s - 1.
  std::vector<std::vector<Cell>> cells(n);
  // Row s - 1 has one cell for each start position, n - s + 1 of them.
  for (size_t s = 1; s <= n; ++s) cells[s - 1].resize(n - s + 1);

  // Function-local statics, built on the first call and shared by later ones.
  static const Category kNP = Category::primitive("NP");
  static const Category kN = Category::primitive("N");
  for (size_t i = 0; i < n; ++i) {
    const std::vector<Category>* cats = lexicon_.lookup(words[i]);
    auto add = [&](const Category& c) {
      cells[0][i].push_back(static_cast<uint32_t>(edges.size()));
      edges.push_back(
          {c, kLex, static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1), kNoChild, kNoChild});
    };
    // A word with no categories, or an empty list, gets two lexical edges, NP and N, so every
    // one-word cell is filled.
    if (cats && !cats->empty()) {
      for (const Category& c : *cats) add(c);
    } else {
      add(kNP);
      add(kN);
    }
  }

  // A running total over the whole parse, not per cell.
  size_t pairs = 0;
  uint64_t steps = 0;  // split points tried, category nodes and name bytes compared or copied
  uint64_t bytes = 0;  // of the categories built
  InterruptCheck interrupt(64);
  for (size_t s = 2; s <= n; ++s) {
    for (size_t i = 0; i + s <= n; ++i) {
      Cell& cell = cells[s - 1][i];
      auto same = [&](const CatView& a, const CatView& b) { return equal(a, b, steps); };
      // Each new category's bytes are charged to both steps and bytes before the limits are
      // checked; then the byte, cell and chart limits are tested in that order, and the first one
      // passed names the limit and this span.
      auto add = [&](Category c, Rule rule, uint32_t l, uint32_t r) -> Result<void> {
        steps += c.bytes();
        bytes += c.bytes();
        if (bytes > limits.category_bytes) {
          return value_error("CCG chart limit reached: more than " +
                             std::to_string(limits.category_bytes) +
                             " bytes of categories built, at " + span_text(i, i + s));
        }
        if (cell.size() >= limits.cell_edges) {
          return value_error("CCG chart limit reached: more than " +
                             std::to_string(limits.cell_edges) + " edges in the cell for " +
                             span_text(i, i + s));
        }
        if (edges.size() >= limits.chart_edges) {
          return value_error("CCG chart limit reached: more than " +
                             std::to_string(limits.chart_edges) + " edges in the chart, at " +
                             span_text(i, i + s));
        }
        cell.push_back(static_cast<uint32_t>(edges.size()));
        edges.push_back(
            {std::move(c), rule, static_cast<uint32_t>(i), static_cast<uint32_t>(i + s), l, r});
        return {};
      };
      auto too_many_steps = [&] {
        return value_error("CCG chart limit reached: more than " +
                           std::to_string(limits.chart_steps) +
                           " chart steps (split points tried, category nodes and name bytes "
                           "compared or copied), at " +
                           span_text(i, i + s));
      };
      // Split m puts words i .. m - 1 on the left (row m - i - 1) and m .. i + s - 1 on the right
      // (row i + s - m - 1); for i = 0, s = 3, m = 1 these are cells[0][0] and cells[1][1].
      for (size_t m = i + 1; m < i + s; ++m) {
        // Every split costs a step even when a side is empty, which matches the up-front count of
        // split points.
        if (++steps > limits.chart_steps) return too_many_steps();
        const Cell& left_cell = cells[m - i - 1][i];
        const Cell& right_cell = cells[i + s - m - 1][m];
        if (left_cell.empty() || right_cell.empty()) continue;
        // The whole product of the two cells is counted before any pair is tried, so a too-large
        // pair of cells is refused at once.
        pairs += left_cell.size() * right_cell.size();
        if (pairs > limits.edge_pairs) {
          return value_error("CCG chart limit reached: more than " +
                             std::to_string(limits.edge_pairs) + " edge pairs tried, at " +
                             span_text(i, i + s));
        }
        for (uint32_t l : left_cell) {
          for (uint32_t r : right_cell) {
            if (interrupt.stop()) return interrupted();
            // Comparisons and new categories add to steps inside this loop, so the limit is
            // checked again before each pair; one pair's own work can still go past it.
            if (steps > limits.chart_steps) return too_many_steps();
            // Views stay valid while edges grows: they point into the shared categories.
            const CatView x = edges[l].category.view();
            const CatView y = edges[r].category.view();
            const Kind lk = x.kind();
            const Kind rk = y.kind();
            // The rules are not exclusive, so one pair may add several edges, one for each rule
            // that matches.
            if (lk == Kind::kForward && same(x.argument(), y)) {  // FA: X/Y Y => X
              // Category::of copies the subtree into a new representation, and add charges its
              // bytes.
              MV_RETURN_IF_ERROR(add(Category::of(x.result()), kFA, l, r));
            }
            if (rk == Kind::kBackward && same(y.argument(), x)) {  // BA: Y X\Y => X
              MV_RETURN_IF_ERROR(add(Category::of(y.result()), kBA, l, r));
            }
            if (lk == Kind::kForward && rk == Kind::kForward &&
                same(y.result(), x.argument())) {  // FC: X/Y Y/Z => X/Z
              MV_RETURN_IF_ERROR(
                  add(Category::functional(x.result(), Kind::kForward, y.argument()), kFC, l, r));
            }
            if (lk == Kind::kBackward && rk == Kind::kBackward &&
                same(y.argument(), x.result())) {  // BC: Y\Z X\Y => X\Z
              MV_RETURN_IF_ERROR(
                  add(Category::functional(y.result(), Kind::kBackward, x.argument()), kBC, l, r));
            }
            if (lk == Kind::kForward && rk == Kind::kBackward &&
                same(y.result(), x.argument())) {  // FX: X/Y Y\Z => X\Z
              MV_RETURN_IF_ERROR(
                  add(Category::functional(x.result(), Kind::kBackward, y.argument()), kFX, l, r));
            }
            if (lk == Kind::kForward && rk == Kind::kBackward &&
                same(y.argument(), x.result())) {  // BX: Y/Z X\Y => X/Z
              MV_RETURN_IF_ERROR(
                  add(Category::functional(y.result(), Kind::kForward, x.argument()), kBX, l, r));
            }
          }
        }
      }
    }
  }

  // The single cell that spans every word.
  const Cell& whole = cells[n - 1][0];
  std::vector<std::string> out;
  for (uint32_t e : whole) {
    const Category& c = edges[e].category;
    // Only the primitive S counts; numbering from out.size() + 1 keeps the parse numbers
    // consecutive.
    if (c.is_primitive() && c.to_string() == "S") {
      out.push_back("Parse " + std::to_string(out.size() + 1) +
                    ": S (rule: " + kRuleNames[edges[e].rule] + ")");
    }
  }
  if (!out.empty()) return out;
  for (size_t k = 0; k < whole.size(); ++k) {
    const Edge& e = edges[whole[k]];
    out.push_back("Derivation " + std::to_string(k + 1) + ": " + e.category.to_string() +
                  " (rule: " + kRuleNames[e.rule] + ")");
  }
  // Reached only when the whole-sentence cell is empty.
  if (out.empty()) out.push_back("No parse found");
  return out;
}

}  // namespace mv::ccg
