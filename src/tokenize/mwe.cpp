// The multi-word expression automaton.
#include "tokenize/mwe.hpp"

#include <algorithm>
#include <utility>

namespace mv::tokenize {

MWETokenizer::MWETokenizer(std::string separator) : separator_(std::move(separator)) {
  nodes_.emplace_back();
}

uint32_t MWETokenizer::child_or_insert(uint32_t node, std::string_view token) {
  auto it = nodes_[node].children.find(token);
  if (it != nodes_[node].children.end()) return it->second;
  const auto id = static_cast<uint32_t>(nodes_.size());
  const uint32_t depth = nodes_[node].depth + 1;
  // The new node exists before any map points at it, so running out of memory in between
  // leaves at most an unreachable node, never a link to a missing one. (The emplace may move
  // the nodes: the parent is looked up again afterwards.)
  nodes_.emplace_back();
  nodes_.back().depth = depth;
  nodes_[node].children.emplace(std::string(token), id);
  return id;
}

void MWETokenizer::link() const {
  std::lock_guard<std::mutex> lock(*link_mutex_);
  if (linked_) return;
  std::vector<uint32_t> queue;
  queue.reserve(nodes_.size());
  nodes_[0].fail = 0;
  nodes_[0].best = 0;
  queue.push_back(0);
  for (size_t q = 0; q < queue.size(); ++q) {
    const uint32_t node = queue[q];
    for (const auto& [token, child] : nodes_[node].children) {
      const uint32_t f = node == 0 ? 0 : step(nodes_[node].fail, token);
      Node& c = nodes_[child];
      c.fail = f;
      c.best = c.end ? c.depth : nodes_[f].best;
      queue.push_back(child);
    }
  }
  linked_ = true;
}

std::vector<std::vector<std::string>> MWETokenizer::expressions() const {
  std::vector<std::vector<std::string>> out;
  // Depth first with an explicit stack: each frame is a node and its next child to visit;
  // `path` holds the (reversed) tokens from the root to the frame on top.
  using Iter = decltype(nodes_[0].children.begin());
  struct Frame {
    uint32_t node;
    Iter next;
  };
  std::vector<Frame> stack{{0, nodes_[0].children.begin()}};
  std::vector<const std::string*> path;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == nodes_[top.node].children.end()) {
      stack.pop_back();
      if (!path.empty()) path.pop_back();
      continue;
    }
    const auto& [token, child] = *top.next;
    ++top.next;
    path.push_back(&token);
    if (nodes_[child].end) {
      std::vector<std::string>& e = out.emplace_back();
      e.reserve(path.size());
      for (size_t i = path.size(); i-- > 0;) e.push_back(*path[i]);
    }
    stack.push_back({child, nodes_[child].children.begin()});
  }
  return out;
}

}  // namespace mv::tokenize
