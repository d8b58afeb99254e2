// Python class of the chat responder.
#include "chat/chat.hpp"

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using mv::chat::Chat;

// converse also reports the index of the matching pattern; respond keeps only the text and passes
// any error from converse through unchanged.
Result<std::string> chat_respond(const Chat& self, std::string_view text) {
  MV_ASSIGN_OR_RETURN(auto r, self.converse(text));
  return std::move(r.first);
}

std::tuple<std::vector<std::pair<std::string, std::vector<std::string>>>> chat_args(
    const Chat& self) {
  // Chat::make rebuilds the chat from these, so each pattern is given back as its source text with
  // its responses in their order.
  std::vector<std::pair<std::string, std::vector<std::string>>> pairs;
  for (const auto& p : self.pairs()) pairs.emplace_back(p.pattern.pattern(), p.responses);
  return {std::move(pairs)};
}

std::string chat_repr(const Chat& self) {
  // Only the count is shown, singular for one: 1 gives "Chat(<1 pair>)" and 3 gives "Chat(<3
  // pairs>)".
  const size_t n = self.pairs().size();
  return "Chat(<" + std::to_string(n) + (n == 1 ? " pair" : " pairs") + ">)";
}

}  // namespace

PyObject* chat_type() {
  return Class<Chat>("Chat",
                     "A pattern-matching chatbot.\n\n"
                     "``pairs`` is a sequence of (pattern, responses) tuples. The first "
                     "pattern found anywhere in the input picks the answer: one of its "
                     "responses, chosen at random and returned as it stands.")
      .init<&Chat::make>({{"pairs"}})
      .method<&chat_respond>("respond", {{"text"}}, "Respond to a user input string.")
      .method<&Chat::converse>(
          "converse", {{"text"}},
          "Same as respond but returns the response and the matching pattern index.")
      .pickle<&chat_args>()
      .repr<&chat_repr>()
      .type();
}

}  // namespace mv::py
