// The tableau loop.
#include "inference/tableau.hpp"

#include <deque>
#include <string>
#include <utility>

#include "base/interrupt.hpp"

namespace mv::inference {

namespace {

// Expander carries one proof's running state: the formula-copy budget that every spend call draws
// down, and the scratch arrays for the closure test, reused across branches.
struct Expander {
  explicit Expander(AtomTable& a) : atoms(a) {}
  AtomTable& atoms;
  uint64_t budget = kTableauBudget;
  // Closure test scratch: per atom, the step at which it was last seen positive / negated.
  std::vector<uint64_t> pos_seen;
  std::vector<uint64_t> neg_seen;
  uint64_t stamp = 0;

  // The message names kTableauBudget, the starting budget, not what is left of it.
  Error over_budget() const {
    return value_error("Tableau expansion exceeds its budget of " + std::to_string(kTableauBudget) +
                       " formula copies");
  }
  // A request larger than what is left fails without changing the budget: with 5 left, spend(6)
  // returns false and 5 remain.
  bool spend(uint64_t n) {
    if (n > budget) return false;
    budget -= n;
    return true;
  }

  // A branch closes when it holds some atom both plainly and under a Not, in either order: [p, q,
  // Not(p)] closes at Not(p).
  bool closed(const std::vector<PPtr>& branch) {
    // replace can intern new atoms between calls, so the arrays grow to the current atom count
    // first.
    if (pos_seen.size() < atoms.size()) {
      pos_seen.resize(atoms.size(), 0);
      neg_seen.resize(atoms.size(), 0);
    }
    // The fresh stamp stands in for clearing the arrays: only entries equal to the current stamp
    // count as seen in this branch.
    ++stamp;
    for (const PPtr& f : branch) {
      if (f->kind == PKind::kAtom) {
        if (neg_seen[f->atom] == stamp) return true;
        pos_seen[f->atom] = stamp;
      } else if (f->kind == PKind::kNot && f->kids[0]->kind == PKind::kAtom) {
        const uint32_t a = f->kids[0]->atom;
        if (pos_seen[a] == stamp) return true;
        neg_seen[a] = stamp;
      }
    }
    return false;
  }

  // f with every argument equal to x replaced by c; quantifiers binding x are left alone.
  Result<PPtr> replace(const PPtr& f, const std::string& x, const std::string& c) {
    // Each visited node costs one unit of the budget.
    if (!spend(1)) return over_budget();
    switch (f->kind) {
      case PKind::kAtom: {
        bool hit = false;
        for (const auto& a : f->args) hit = hit || a == x;
        // Unchanged subtrees are returned as the same pointer, so they stay shared.
        if (!hit) return f;
        std::vector<std::string> args = f->args;
        for (auto& a : args) {
          if (a == x) a = c;
        }
        return make_atom(atoms, f->name, std::move(args));
      }
      case PKind::kForAll:
      case PKind::kExists:
        // A quantifier that binds x again shadows it, so its body keeps x.
        if (f->name == x) return f;
        [[fallthrough]];
      default: {
        std::vector<PPtr> kids;
        kids.reserve(f->kids.size());
        for (const auto& k : f->kids) {
          MV_ASSIGN_OR_RETURN(PPtr r, replace(k, x, c));
          kids.push_back(std::move(r));
        }
        return make_node(f->kind, std::move(kids), f->name);
      }
    }
  }
};

// Atoms and negations are never expanded; a branch left with only these is saturated.
bool expandable(PKind k) { return k != PKind::kAtom && k != PKind::kNot; }

}  // namespace

Result<ProverResult> TableauProver::prove(std::string_view goal,
                                          const std::vector<std::string_view>& assumptions) const {
  AtomTable atoms;
  MV_ASSIGN_OR_RETURN(ReadResult g, read(goal, atoms));
  if (!g.formula) return value_error("Cannot parse: " + std::string(goal));
  MV_RETURN_IF_ERROR(check_reserved(*g.formula, goal, true));
  std::vector<PPtr> initial;
  for (std::string_view a : assumptions) {
    MV_ASSIGN_OR_RETURN(ReadResult r, read(a, atoms));
    if (!r.formula) continue;
    MV_RETURN_IF_ERROR(check_reserved(*r.formula, a, true));
    initial.push_back(r.formula);
  }
  MV_ASSIGN_OR_RETURN(PPtr negated_goal, negate(g.formula));
  initial.push_back(std::move(negated_goal));

  const ProverResult closed_result{true, "Tableau proof found"};
  const ProverResult open_result{false, "Tableau exhausted"};
  Expander ex(atoms);
  // Branches are pushed at the front, so the search goes depth-first.
  std::deque<std::vector<PPtr>> work;
  work.push_back(std::move(initial));
  InterruptCheck interrupt(16);
  // d counts loop steps; it bounds the search by max_depth and names the fresh constants, so each
  // step's constant is unique within the proof.
  for (uint64_t d = 0;; ++d) {
    if (d > max_depth) return open_result;
    if (interrupt.stop()) return interrupted();
    std::vector<PPtr> branch = std::move(work.front());
    work.pop_front();
    if (ex.closed(branch)) {
      // A closed branch is dropped; the proof succeeds only once no other branch is waiting.
      if (work.empty()) return closed_result;
      continue;
    }
    size_t at = 0;
    while (at < branch.size() && !expandable(branch[at]->kind)) ++at;
    // One saturated open branch ends the whole proof as open, whatever is still queued.
    if (at == branch.size()) return open_result;  // saturated and open
    PPtr f = branch[at];
    branch.erase(branch.begin() + static_cast<std::ptrdiff_t>(at));
    if (!ex.spend(branch.size() + 1)) return ex.over_budget();
    switch (f->kind) {
      case PKind::kAnd:
        for (const auto& k : f->kids) branch.push_back(k);
        work.push_front(std::move(branch));
        break;
      case PKind::kOr:
        // Each disjunct gets its own copy of the branch: 3 formulas and 2 disjuncts cost 6.
        if (!ex.spend(branch.size() * f->kids.size())) return ex.over_budget();
        for (const auto& k : f->kids) {
          std::vector<PPtr> b = branch;
          b.push_back(k);
          work.push_front(std::move(b));
        }
        break;
      // a -> b splits into a branch with Not(a) and one with b; the b branch is pushed last, so it
      // is explored first.
      case PKind::kImplies: {
        if (!ex.spend(2 * branch.size())) return ex.over_budget();
        MV_ASSIGN_OR_RETURN(PPtr not_a, make_node(PKind::kNot, {f->kids[0]}));
        std::vector<PPtr> left = branch;
        left.push_back(std::move(not_a));
        work.push_front(std::move(left));
        branch.push_back(f->kids[1]);
        work.push_front(std::move(branch));
        break;
      }
      case PKind::kForAll: {
        MV_ASSIGN_OR_RETURN(PPtr inst, ex.replace(f->kids[0], f->name, "_c" + std::to_string(d)));
        branch.push_back(std::move(inst));
        // The universal formula goes back at the end so it can be instantiated again with a later
        // constant, after the expandable formulas before it.
        branch.push_back(f);
        work.push_front(std::move(branch));
        break;
      }
      case PKind::kExists: {
        MV_ASSIGN_OR_RETURN(PPtr inst, ex.replace(f->kids[0], f->name, "_sk" + std::to_string(d)));
        branch.push_back(std::move(inst));
        work.push_front(std::move(branch));
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace mv::inference
