// Category reading and printing with explicit stacks, structural equality, and the lexicon.
#include "ccg/category.hpp"

#include <cstring>
#include <limits>

#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace mv::ccg {

namespace {

bool is_slash(char c) { return c == '/' || c == '\\'; }

// Returns the first index in [i, end) that is not whitespace. The text is cut at end so that no
// whitespace run is measured past the task's bound.
size_t skip_whitespace(std::string_view t, size_t i, size_t end) {
  while (i < end) {
    const size_t w = text::whitespace_length(t.substr(0, end), i);
    if (!w) break;
    i += w;
  }
  return i;
}

// Fills in each node's subtree size, from the last node back (children come after parents).
void fix_sizes(std::vector<CatNode>& nodes) {
  // Walking backwards works because every child sits after its parent and is already sized. For
  // nodes [/, S, NP], NP and S get 1, then / gets 1 + 1 + 1 = 3.
  for (size_t i = nodes.size(); i-- > 0;) {
    if (nodes[i].kind == Kind::kPrimitive) {
      nodes[i].size = 1;
    } else {
      // The result subtree starts right after the functional node, and the argument starts after
      // the whole result subtree.
      const uint32_t left = nodes[i + 1].size;
      nodes[i].size = 1 + left + nodes[i + 1 + left].size;
    }
  }
}

}  // namespace

bool CatView::operator==(const CatView& other) const {
  // Only kinds and primitive names are compared after the root sizes match. Inner sizes need no
  // check, because they follow from the pre-order kinds.
  const uint32_t n = node().size;
  if (other.node().size != n) return false;
  // Pre-order kinds fix the shape, so comparing node by node suffices.
  for (uint32_t k = 0; k < n; ++k) {
    const CatNode& a = data->nodes[root + k];
    const CatNode& b = other.data->nodes[other.root + k];
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::kPrimitive && name(root + k) != other.name(other.root + k)) return false;
  }
  return true;
}

Result<Category> Category::parse(std::string_view input) {
  auto invalid = [&]() { return value_error("Invalid category: " + std::string(input)); };
  const std::string_view t = text::trim_whitespace(input);
  const size_t n = t.size();
  // Offsets and sizes are stored as uint32_t, so text at or past that limit is refused along with
  // empty text.
  if (n == 0 || n >= std::numeric_limits<uint32_t>::max()) return invalid();

  // The matching ")" of every "(", found once.
  constexpr size_t kNoMatch = std::numeric_limits<size_t>::max();
  std::vector<size_t> match(n, kNoMatch);
  {
    std::vector<size_t> open;
    // A ")" with no open "(" is skipped, and a "(" that is never closed keeps kNoMatch. The main
    // loop refuses that second case.
    for (size_t i = 0; i < n; ++i) {
      if (t[i] == '(') {
        open.push_back(i);
      } else if (t[i] == ')' && !open.empty()) {
        match[open.back()] = i;
        open.pop_back();
      }
    }
  }

  auto data = std::make_shared<CatData>();
  auto& nodes = data->nodes;
  // Reads the leading run of ASCII letters in [a, b) as the name and fails when there is none. The
  // size is set to 1 here, and fix_sizes recomputes it for functional nodes.
  auto emit_primitive = [&](size_t a, size_t b) -> bool {
    size_t e = a;
    while (e < b && text::is_ascii_letter(t[e])) ++e;
    if (e == a) return false;
    nodes.push_back({Kind::kPrimitive, 1, static_cast<uint32_t>(data->names.size()),
                     static_cast<uint32_t>(e - a)});
    data->names.append(t.substr(a, e - a));
    return true;
  };
  auto emit_functional = [&](char slash) {
    // The size stays 0 until fix_sizes fills it in once the whole tree exists.
    nodes.push_back({slash == '/' ? Kind::kForward : Kind::kBackward, 0, 0, 0});
  };

  // Each task reads the text [a, b) as one category. A functional category's result is read
  // before its argument, so the nodes come out in pre-order.
  std::vector<std::pair<size_t, size_t>> tasks{{0, n}};
  while (!tasks.empty()) {
    const auto [a, b] = tasks.back();
    tasks.pop_back();
    // An empty span means an operand is missing, as in "S/" or "()".
    if (a >= b) return invalid();
    if (t[a] != '(') {
      size_t s = a;
      while (s < b && !is_slash(t[s])) ++s;
      if (s == b) {
        if (!emit_primitive(a, b)) return invalid();
        continue;
      }
      // Splitting at the first slash groups unbracketed chains to the right.
      emit_functional(t[s]);
      // The result before the first slash must be a bare primitive. The rest becomes the argument,
      // so "S/NP/PP" is read as S/(NP/PP).
      if (!emit_primitive(a, s)) return invalid();
      tasks.push_back({skip_whitespace(t, s + 1, b), b});
      continue;
    }
    const size_t close = match[a];
    if (close == kNoMatch || close >= b) return invalid();
    const size_t after = skip_whitespace(t, close + 1, b);
    if (after < b && is_slash(t[after])) {
      emit_functional(t[after]);
      // The argument task is pushed before the bracketed result. Tasks pop last-in first-out, so
      // the result's nodes are emitted first and pre-order holds.
      tasks.push_back({skip_whitespace(t, after + 1, b), b});
    }
    // "(S\NP)/NP" yields the nodes /, \, S, NP, NP. A bracket with no slash after it, as in
    // "(NP)", only unwraps to its inside.
    tasks.push_back({a + 1, close});  // anything else after ")" is ignored
  }
  fix_sizes(nodes);
  return Category(std::move(data));
}

Category Category::primitive(std::string_view name) {
  auto data = std::make_shared<CatData>();
  // The name is stored as given, without the letter check that parse applies.
  data->nodes.push_back({Kind::kPrimitive, 1, 0, static_cast<uint32_t>(name.size())});
  data->names.assign(name);
  return Category(std::move(data));
}

namespace {

void append_view(CatData& out, CatView v) {
  const uint32_t n = v.node().size;
  for (uint32_t k = 0; k < n; ++k) {
    CatNode node = v.data->nodes[v.root + k];
    if (node.kind == Kind::kPrimitive) {
      const std::string_view name = v.name(v.root + k);
      // Each name is copied into the new buffer and its offset re-based. Sizes are relative, so
      // they stay valid unchanged.
      node.name_off = static_cast<uint32_t>(out.names.size());
      out.names.append(name);
    }
    out.nodes.push_back(node);
  }
}

}  // namespace

Category Category::functional(CatView result, Kind kind, CatView argument) {
  auto data = std::make_shared<CatData>();
  data->nodes.reserve(1 + result.node().size + argument.node().size);
  data->nodes.push_back({kind, 1 + result.node().size + argument.node().size, 0, 0});
  append_view(*data, result);
  append_view(*data, argument);
  return Category(std::move(data));
}

Category Category::of(CatView view) {
  auto data = std::make_shared<CatData>();
  // The subtree is copied into its own CatData instead of sharing the larger buffer it came from.
  append_view(*data, view);
  return Category(std::move(data));
}

std::string Category::to_string() const {
  const CatData& d = *data_;
  std::string out;
  // Work items: a node to print (with or without parentheses) or a literal character.
  struct Work {
    uint32_t node;
    char literal;  // 0 for a node
    bool parens;
  };
  std::vector<Work> stack{{0, 0, false}};
  while (!stack.empty()) {
    const Work w = stack.back();
    stack.pop_back();
    if (w.literal) {
      out += w.literal;
      continue;
    }
    const CatNode& node = d.nodes[w.node];
    if (node.kind == Kind::kPrimitive) {
      out.append(d.names, node.name_off, node.name_len);
      continue;
    }
    const uint32_t result = w.node + 1;
    const uint32_t argument = result + d.nodes[result].size;
    // Items are pushed in reverse so they pop as "(", result, slash, argument, ")". Every
    // functional operand is bracketed, and the root is not.
    if (w.parens) stack.push_back({0, ')', false});
    stack.push_back({argument, 0, d.nodes[argument].kind != Kind::kPrimitive});
    stack.push_back({0, node.kind == Kind::kForward ? '/' : '\\', false});
    stack.push_back({result, 0, d.nodes[result].kind != Kind::kPrimitive});
    if (w.parens) stack.push_back({0, '(', false});
  }
  return out;
}

size_t Category::hash() const {
  // This is 64-bit FNV-1a over each node's kind, plus the name bytes for primitives. Equal
  // categories have identical pre-order nodes and names, so they hash alike.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  const CatData& d = *data_;
  for (size_t i = 0; i < d.nodes.size(); ++i) {
    mix(static_cast<uint64_t>(d.nodes[i].kind) + 1);
    if (d.nodes[i].kind == Kind::kPrimitive) {
      for (char c : std::string_view(d.names).substr(d.nodes[i].name_off, d.nodes[i].name_len)) {
        mix(static_cast<unsigned char>(c));
      }
    }
  }
  return static_cast<size_t>(h);
}

Result<void> Lexicon::add(std::string_view word, std::string_view category) {
  // A category that fails to parse returns its error before the word is touched.
  MV_ASSIGN_OR_RETURN(Category c, Category::parse(category));
  auto it = words_.find(word);
  if (it == words_.end()) it = words_.emplace(std::string(word), std::vector<Category>{}).first;
  // A word collects every category added for it, repeats included, in the order they were added.
  it->second.push_back(std::move(c));
  return {};
}

const std::vector<Category>* Lexicon::lookup(std::string_view word) const {
  auto it = words_.find(word);
  // Returns null for a word that was never added.
  return it == words_.end() ? nullptr : &it->second;
}

}  // namespace mv::ccg
