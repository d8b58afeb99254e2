// The FIFO resolution loop over interned literals.
#include "inference/resolution.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "absl/container/flat_hash_set.h"
#include "base/interrupt.hpp"

namespace mv::inference {

namespace {

using Clause = std::vector<uint32_t>;

// Literal codes: atoms ranked by (name, args) in byte order; a positive literal is its rank,
// a negated one natoms + rank. Integer order is then the literal order.
struct Coder {
  std::vector<uint32_t> rank;  // atom id -> rank
  uint32_t natoms = 0;

  explicit Coder(const AtomTable& atoms) {
    natoms = static_cast<uint32_t>(atoms.size());
    std::vector<uint32_t> ids(natoms);
    std::iota(ids.begin(), ids.end(), 0u);
    std::sort(ids.begin(), ids.end(), [&](uint32_t x, uint32_t y) {
      const std::string& nx = atoms.name(x);
      const std::string& ny = atoms.name(y);
      if (nx != ny) return nx < ny;
      return atoms.args(x) < atoms.args(y);
    });
    rank.resize(natoms);
    for (uint32_t r = 0; r < natoms; ++r) rank[ids[r]] = r;
  }
  uint32_t code(const LiteralRef& l) const { return (l.negated ? natoms : 0) + rank[l.atom]; }
  uint32_t complement(uint32_t c) const { return c < natoms ? c + natoms : c - natoms; }
};

Clause sorted_unique(Clause c) {
  std::sort(c.begin(), c.end());
  c.erase(std::unique(c.begin(), c.end()), c.end());
  return c;
}

}  // namespace

Result<ProverResult> ResolutionProver::prove(
    std::string_view goal, const std::vector<std::string_view>& assumptions) const {
  AtomTable atoms;
  std::vector<RawClause> raw;
  MV_ASSIGN_OR_RETURN(ReadResult g, read(goal, atoms));
  if (!g.formula) return value_error("Cannot parse: " + std::string(goal));
  MV_RETURN_IF_ERROR(check_reserved(*g.formula, goal, false));
  MV_ASSIGN_OR_RETURN(PPtr negated_goal, negate(g.formula));
  MV_RETURN_IF_ERROR(append_clauses(negated_goal, atoms, raw));
  for (std::string_view a : assumptions) {
    MV_ASSIGN_OR_RETURN(ReadResult r, read(a, atoms));
    if (!r.formula) continue;
    MV_RETURN_IF_ERROR(check_reserved(*r.formula, a, false));
    PPtr f = r.formula;
    if (f->kind == PKind::kNot) {
      MV_ASSIGN_OR_RETURN(f, negate(f->kids[0]));
    }
    MV_RETURN_IF_ERROR(append_clauses(f, atoms, raw));
  }

  const ProverResult exhausted{false, "Resolution exhausted"};
  if (max_iterations == 0) return exhausted;

  // Work is counted in steps: a literal stored, a literal compared while looking for the pivot
  // pair, a processed clause listed as a partner, a queued clause looked at by the containment
  // test. The queue can grow with every iteration and each iteration looks at all of it, so a
  // large max_iterations on a small input would otherwise run for hours.
  // Memory is bounded apart: the literals of all resolvents kept.
  uint64_t work = 0;
  uint64_t kept = 0;
  bool over = false;
  auto charge = [&](uint64_t n) {
    work += n;
    if (work > work_budget) over = true;
    return !over;
  };
  auto over_budget = [&]() {
    if (kept > literal_budget) {
      return value_error("Resolution exceeds its budget of " + std::to_string(literal_budget) +
                         " literals in derived clauses (lower max_iterations, or give fewer or "
                         "shorter clauses)");
    }
    return value_error("Resolution exceeds its budget of " + std::to_string(work_budget) +
                       " steps (lower max_iterations, or give fewer or shorter clauses)");
  };
  InterruptCheck interrupt(64);

  const Coder coder(atoms);
  const size_t nlits = 2 * static_cast<size_t>(coder.natoms);

  // Every clause ever queued, in queue order; the queue is [head, clauses.size()).
  std::vector<Clause> clauses;
  std::vector<Clause> sets;          // sorted, without repeats: for the containment test
  std::vector<uint64_t> signatures;  // one bit per literal code modulo 64: a cheap superset filter
  absl::flat_hash_set<Clause> seen;  // every clause queued so far (queued or processed)
  std::vector<std::vector<uint32_t>> queued_with(nlits);     // literal -> queue positions
  std::vector<size_t> queued_from(nlits, 0);                 // first live entry per literal
  std::vector<std::vector<uint32_t>> processed_with(nlits);  // literal -> processed indices
  std::vector<uint32_t> processed;                           // queue positions

  auto enqueue = [&](Clause c, Clause set) {
    charge(c.size() + set.size() + 1);
    const uint32_t pos = static_cast<uint32_t>(clauses.size());
    for (uint32_t l : set) queued_with[l].push_back(pos);
    uint64_t sig = 0;
    for (uint32_t l : set) sig |= uint64_t{1} << (l & 63);
    signatures.push_back(sig);
    seen.insert(c);
    clauses.push_back(std::move(c));
    sets.push_back(std::move(set));
  };
  for (const RawClause& rc : raw) {
    if (interrupt.stop()) return interrupted();
    Clause c;
    c.reserve(rc.size());
    for (const LiteralRef& l : rc) c.push_back(coder.code(l));
    Clause set = sorted_unique(c);
    enqueue(std::move(c), std::move(set));
    if (over) return over_budget();
  }

  size_t head = 0;
  // Whether some queued clause holds every literal of r (sorted, without repeats).
  auto subsumed_by_queue = [&](const Clause& r) {
    size_t best = 0;
    size_t best_count = SIZE_MAX;
    for (uint32_t l : r) {
      auto& list = queued_with[l];
      size_t& from = queued_from[l];
      const size_t was = from;
      while (from < list.size() && list[from] < head) ++from;
      charge(from - was + 1);
      const size_t count = list.size() - from;
      if (count < best_count) {
        best_count = count;
        best = l;
      }
      if (count == 0) return false;
    }
    uint64_t want = 0;
    for (uint32_t l : r) want |= uint64_t{1} << (l & 63);
    const auto& list = queued_with[best];
    charge(list.size() - queued_from[best]);
    for (size_t k = queued_from[best]; k < list.size(); ++k) {
      const uint32_t q = list[k];
      if ((signatures[q] & want) != want) continue;
      const Clause& s = sets[q];
      charge(s.size());
      if (s.size() >= r.size() && std::includes(s.begin(), s.end(), r.begin(), r.end())) {
        return true;
      }
    }
    return false;
  };

  uint64_t i = 0;
  std::vector<uint32_t> partners;
  while (head < clauses.size()) {
    if (interrupt.stop()) return interrupted();
    const uint32_t pos = static_cast<uint32_t>(head++);
    ++i;
    if (clauses[pos].empty()) {
      return ProverResult{true, "Resolution proof found (" + std::to_string(i) + " iterations)"};
    }
    const uint32_t index = static_cast<uint32_t>(processed.size());
    processed.push_back(pos);
    for (uint32_t l : sets[pos]) processed_with[l].push_back(index);

    // The processed clauses with at least one literal complementary to the new clause, in
    // processed order; the others yield no resolvent.
    partners.clear();
    for (uint32_t l : sets[pos]) {
      const auto& list = processed_with[coder.complement(l)];
      partners.insert(partners.end(), list.begin(), list.end());
    }
    // Listing and sorting the partners: a few steps each.
    if (!charge(4 * partners.size() + 1)) return over_budget();
    std::sort(partners.begin(), partners.end());
    partners.erase(std::unique(partners.begin(), partners.end()), partners.end());

    for (uint32_t p : partners) {
      if (interrupt.stop()) return interrupted();
      // Clauses may be moved by enqueue: index afresh every time.
      const Clause& c = clauses[pos];
      const Clause& d = clauses[processed[p]];
      size_t pc = 0;
      size_t pd = 0;
      bool found = false;
      uint64_t compared = 0;
      for (size_t x = 0; x < c.size() && !found; ++x) {
        const uint32_t want = coder.complement(c[x]);
        for (size_t y = 0; y < d.size(); ++y) {
          ++compared;
          if (d[y] == want) {
            pc = x;
            pd = y;
            found = true;
            break;
          }
        }
      }
      if (!charge(compared + c.size() + d.size())) return over_budget();
      if (!found) continue;
      Clause r;
      r.reserve(c.size() + d.size());
      const uint32_t lc = c[pc];
      const uint32_t ld = d[pd];
      for (uint32_t l : c) {
        if (l != lc) r.push_back(l);
      }
      for (uint32_t l : d) {
        if (l != ld) r.push_back(l);
      }
      r = sorted_unique(std::move(r));
      if (r.empty()) {
        return ProverResult{true, "Resolution proof found (" + std::to_string(i) + " iterations)"};
      }
      const bool drop = seen.contains(r) || subsumed_by_queue(r);
      if (over) return over_budget();
      if (drop) continue;
      kept += r.size();
      if (kept > literal_budget) return over_budget();
      Clause set = r;
      enqueue(std::move(r), std::move(set));
      if (over) return over_budget();
    }
    if (i == max_iterations) return exhausted;
  }
  return exhausted;
}

}  // namespace mv::inference
