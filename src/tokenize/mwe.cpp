// The multi-word expression trie.
#include "tokenize/mwe.hpp"

#include <utility>

namespace mv::tokenize {

MWETokenizer::MWETokenizer(std::string separator) : separator_(std::move(separator)) {
  nodes_.emplace_back();
}

uint32_t MWETokenizer::child_or_insert(uint32_t node, std::string_view token) {
  auto it = nodes_[node].children.find(token);
  if (it != nodes_[node].children.end()) return it->second;
  const auto id = static_cast<uint32_t>(nodes_.size());
  // Insert before growing nodes_: the emplace may move the node the map lives in.
  nodes_[node].children.emplace(std::string(token), id);
  nodes_.emplace_back();
  return id;
}

std::vector<std::vector<std::string>> MWETokenizer::expressions() const {
  std::vector<std::vector<std::string>> out;
  // Each stack entry: a node and the path of tokens that leads to it.
  std::vector<std::pair<uint32_t, std::vector<std::string>>> stack;
  stack.push_back({0, {}});
  while (!stack.empty()) {
    auto [node, path] = std::move(stack.back());
    stack.pop_back();
    if (nodes_[node].end) out.push_back(path);
    for (const auto& [token, child] : nodes_[node].children) {
      std::vector<std::string> next = path;
      next.push_back(token);
      stack.push_back({child, std::move(next)});
    }
  }
  return out;
}

}  // namespace mv::tokenize
