// The data-directory resolver behind `find`: an ordered list of directories, built once per
// process from the environment, and the lookup of a resource name against it.
//
//   TARSEL_DATA="/a::/b", HOME="/home/u" => ["/a", "", "/b", "/home/u/tarsel_data",
//                                             "/usr/share/tarsel_data",
//                                             "/usr/local/share/tarsel_data"]
//   find("corpora/x") => "/usr/share/tarsel_data/corpora/x" when only that exists
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mv::corpus {

// Returns the search list for the given environment values (nullopt = variable not set):
// every ":"-separated piece of tarsel_data (empty pieces kept; the variable is ignored when it
// is not valid UTF-8), then home + "/tarsel_data", then the two fixed directories.
//   data_directories_for(std::nullopt, "/h/") => ["/h/tarsel_data", "/usr/share/tarsel_data",
//                                                 "/usr/local/share/tarsel_data"]
std::vector<std::string> data_directories_for(std::optional<std::string_view> tarsel_data,
                                              std::optional<std::string_view> home);

// Returns the process-wide search list, built from TARSEL_DATA and HOME on the first call and
// never rebuilt.
const std::vector<std::string>& data_directories();

// Returns dir joined with name: name itself when it is absolute or dir is empty, otherwise
// dir + "/" + name (no second "/" when dir already ends with one).
//   join_path("/data", "corpora/x") => "/data/corpora/x"     join_path("/d", "/abs") => "/abs"
std::string join_path(std::string_view dir, std::string_view name);

// Returns true when a status query on path succeeds (symbolic links followed). A path with a
// NUL byte never exists.
bool path_exists(const std::string& path);

// Returns s with every ill-formed UTF-8 sequence replaced by U+FFFD.
//   to_valid_utf8("a\xff") => "a\u{FFFD}"
std::string to_valid_utf8(std::string_view s);

// Returns the first joined path data-directory/name that exists, as joined (not made
// canonical); LookupError "TARSEL resource not found: <name>" when none does.
//   find("corpora/wordnet") => "/root/tarsel_data/corpora/wordnet"
Result<std::string> find(std::string_view name);

}  // namespace mv::corpus
