// Combinatory categorial grammar: categories in slash notation and the word lexicon.
//
// A category is primitive (S, NP, N, PP) or functional: a result, a slash direction and an
// argument. It is stored flat, in pre-order (a functional node, then its result, then its
// argument), behind a shared pointer: categories are immutable, copies share one
// representation, and nothing walks them recursively.
//
//   Category::parse("(S\\NP)/NP")->to_string()  // => "(S\NP)/NP"
//   Category::parse("S/NP/NP")->to_string()     // => "S/(NP/NP)"  (chains group to the right)
//   Category::parse("NP[sg]")->to_string()      // => "NP"
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace mv::ccg {

enum class Kind : uint8_t { kPrimitive, kForward, kBackward };

struct CatNode {
  Kind kind;
  uint32_t size;      // nodes in this subtree
  uint32_t name_off;  // a primitive's name in the names buffer
  uint32_t name_len;
};

struct CatData {
  std::vector<CatNode> nodes;
  std::string names;
};

// A subtree of a category: its data and the index of its root node.
struct CatView {
  const CatData* data;
  uint32_t root;

  const CatNode& node() const { return data->nodes[root]; }
  Kind kind() const { return node().kind; }
  bool functional() const { return kind() != Kind::kPrimitive; }
  CatView result() const { return {data, root + 1}; }
  CatView argument() const { return {data, root + 1 + data->nodes[root + 1].size}; }
  std::string_view name(uint32_t i) const {
    const CatNode& n = data->nodes[i];
    return std::string_view(data->names).substr(n.name_off, n.name_len);
  }
  // Structural equality: same shape, directions and names.
  bool operator==(const CatView& other) const;
};

class Category {
 public:
  // Returns the category a slash-notation text denotes (trimmed of white space first), or
  // ValueError "Invalid category: <text as given>".
  static Result<Category> parse(std::string_view text);
  // Returns the primitive category of a name.
  static Category primitive(std::string_view name);
  // Returns the functional category result/argument (forward) or result\argument.
  static Category functional(CatView result, Kind kind, CatView argument);
  // Returns a copy of a subtree as a category of its own.
  static Category of(CatView view);

  bool is_primitive() const { return view().kind() == Kind::kPrimitive; }
  bool is_functional() const { return !is_primitive(); }
  CatView view() const { return {data_.get(), 0}; }
  // Returns the slash notation, every nested functional category in parentheses.
  std::string to_string() const;
  size_t hash() const;
  // Returns the memory the category's own representation takes (nodes and names).
  size_t bytes() const { return data_->nodes.size() * sizeof(CatNode) + data_->names.size(); }
  bool operator==(const Category& other) const { return view() == other.view(); }

 private:
  explicit Category(std::shared_ptr<const CatData> data) : data_(std::move(data)) {}
  std::shared_ptr<const CatData> data_;
};

// Words to their categories, in the order they were added (duplicates kept).
class Lexicon {
 public:
  // Parses the category text (trimmed) and appends it to the word's list.
  //   add("dog", "N") twice => lookup("dog") is [N, N]
  Result<void> add(std::string_view word, std::string_view category);
  // Returns the categories of a word (none for an unknown word); exact, case-sensitive.
  const std::vector<Category>* lookup(std::string_view word) const;
  // Returns (word, categories) sorted by word bytes.
  const std::map<std::string, std::vector<Category>, std::less<>>& entries() const {
    return words_;
  }

 private:
  std::map<std::string, std::vector<Category>, std::less<>> words_;
};

}  // namespace mv::ccg
