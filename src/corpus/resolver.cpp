// The data-directory list and the resource lookup. The environment is read once, under the
// thread-safe initialisation of a function-local static, so later changes have no effect.
#include "corpus/resolver.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "text/utf8.hpp"

namespace mv::corpus {

std::vector<std::string> data_directories_for(std::optional<std::string_view> tarsel_data,
                                              std::optional<std::string_view> home) {
  std::vector<std::string> dirs;
  if (tarsel_data && text::is_valid_utf8(*tarsel_data)) {
    std::string_view rest = *tarsel_data;
    while (true) {
      const size_t colon = rest.find(':');
      dirs.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (home) {
    std::string dir(*home);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    dir += "tarsel_data";
    dirs.push_back(std::move(dir));
  }
  dirs.emplace_back("/usr/share/tarsel_data");
  dirs.emplace_back("/usr/local/share/tarsel_data");
  return dirs;
}

const std::vector<std::string>& data_directories() {
  static const std::vector<std::string> dirs = [] {
    auto env = [](const char* name) -> std::optional<std::string_view> {
      const char* v = std::getenv(name);
      if (!v) return std::nullopt;
      return std::string_view(v);
    };
    return data_directories_for(env("TARSEL_DATA"), env("HOME"));
  }();
  return dirs;
}

std::string join_path(std::string_view dir, std::string_view name) {
  if (dir.empty() || (!name.empty() && name.front() == '/')) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

bool path_exists(const std::string& path) {
  // The C call would stop at a NUL and look up a different path.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string to_valid_utf8(std::string_view s) {
  if (text::is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    const size_t n = text::sequence_length(static_cast<unsigned char>(s[i]));
    if (i + n <= s.size() && text::is_valid_utf8(s.substr(i, n)) &&
        !(n == 1 && static_cast<unsigned char>(s[i]) >= 0x80)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      text::append_utf8(out, 0xFFFD);
      ++i;
      // Continuation bytes of the broken sequence count as part of it.
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

Result<std::string> find(std::string_view name) {
  for (const std::string& dir : data_directories()) {
    std::string path = join_path(dir, name);
    if (path_exists(path)) return to_valid_utf8(path);
  }
  return lookup_error("TARSEL resource not found: " + std::string(name));
}

}  // namespace mv::corpus
