// The corpus reader's file-system side: directory listing with status queries, and whole-file
// reads through a descriptor that is closed on every path out.
#include "corpus/reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "corpus/resolver.hpp"
#include "text/utf8.hpp"
#include "tokenize/mod.hpp"

namespace mv::corpus {

namespace {

bool is_directory(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

class Dir {
 public:
  explicit Dir(DIR* d) : d_(d) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (d_) ::closedir(d_);
  }
  DIR* get() const { return d_; }

 private:
  DIR* d_;
};

Error cannot_read(std::string_view what, std::string_view reason) {
  std::string msg = "Cannot read ";
  msg += what;
  msg += ": ";
  msg += reason;
  return file_not_found_error(std::move(msg));
}

}  // namespace

Result<PlaintextCorpus> open_corpus(std::string root,
                                    std::optional<std::vector<std::string>> fileids) {
  if (!is_directory(root)) return file_not_found_error("Corpus directory not found: " + root);
  PlaintextCorpus corpus;
  if (fileids) {
    corpus.fileids = std::move(*fileids);
    corpus.root = std::move(root);
    return corpus;
  }
  Dir dir(::opendir(root.c_str()));
  if (!dir.get()) return cannot_read(root, std::strerror(errno));
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return cannot_read(root, std::strerror(errno));
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!text::is_valid_utf8(name)) continue;
    if (is_regular_file(join_path(root, name))) corpus.fileids.emplace_back(name);
  }
  std::sort(corpus.fileids.begin(), corpus.fileids.end());
  corpus.root = std::move(root);
  return corpus;
}

size_t max_corpus_file_bytes() {
  uint64_t limit = UINT64_MAX;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) {
    limit = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
  }
  struct rlimit rl;
  if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    limit = std::min<uint64_t>(limit, rl.rlim_cur);
  }
  return static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX / 2));
}

Result<std::string> read_corpus_file(std::string_view root, std::string_view fileid) {
  const std::string path = join_path(root, fileid);
  if (path.find('\0') != std::string::npos) {
    return cannot_read(fileid, "file name contains a NUL byte");
  }
  // Non-blocking, so that opening a named pipe returns at once; it is refused just below.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return cannot_read(fileid, std::strerror(errno));
  std::string content;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return cannot_read(fileid, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return cannot_read(fileid, std::strerror(EISDIR));
  // A pipe or device has no whole content to read (a pipe may never end, /dev/zero never
  // does), so only regular files are read.
  if (!S_ISREG(st.st_mode)) return cannot_read(fileid, "not a regular file");
  // A file that could not be held in memory whole is refused before anything is read (a
  // sparse file may claim terabytes); reading stops at the same bound for a file that grows
  // while it is read, or reports a size of 0.
  const size_t max_bytes = max_corpus_file_bytes();
  auto too_large = [&](uint64_t size) {
    return cannot_read(fileid, std::string(std::strerror(EFBIG)) + " (" + std::to_string(size) +
                                   " bytes; at most " + std::to_string(max_bytes) +
                                   " fit in memory)");
  };
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > max_bytes) {
    return too_large(static_cast<uint64_t>(st.st_size));
  }
  // The reported size is only a hint: the buffer starts at most kFirstChunk large and grows
  // with what is actually read.
  constexpr size_t kFirstChunk = size_t{64} << 20;
  constexpr size_t kMinChunk = size_t{64} << 10;
  const size_t hint = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  content.resize(std::max(kMinChunk, std::min(hint, kFirstChunk) + 1));
  size_t filled = 0;
  InterruptCheck interrupt(1);  // one check per read: each reads up to tens of megabytes
  while (true) {
    if (interrupt.stop()) return interrupted();
    if (filled == content.size()) {
      if (filled > max_bytes) return too_large(filled);
      content.resize(std::min(content.size() * 2, max_bytes + 1));
    }
    const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return cannot_read(fileid, std::strerror(errno));
    }
    filled += static_cast<size_t>(got);
  }
  content.resize(filled);
  if (!text::is_valid_utf8(content))
    return cannot_read(fileid, "stream did not contain valid UTF-8");
  return content;
}

Result<void> corpus_words(std::string_view text, tokenize::TokenInterner& out,
                          InterruptCheck& interrupt) {
  tokenize::InternSink sink{text, out};
  if (!tokenize::treebank_scan(text, sink, &interrupt)) return interrupted();
  return {};
}

Result<size_t> corpus_word_count(std::string_view text, InterruptCheck& interrupt) {
  tokenize::CountSink sink;
  if (!tokenize::treebank_scan(text, sink, &interrupt)) return interrupted();
  return sink.n;
}

Result<void> corpus_sents(std::string_view text, tokenize::TokenInterner& out,
                          std::vector<size_t>& ends, InterruptCheck& interrupt) {
  const bool done = tokenize::for_each_sentence(text, &interrupt, [&](std::string_view s) {
    tokenize::InternSink sink{s, out};
    if (!tokenize::treebank_scan(s, sink, &interrupt)) return false;
    ends.push_back(out.size());
    return true;
  });
  if (!done) return interrupted();
  return {};
}

Result<size_t> corpus_sent_count(std::string_view text, InterruptCheck& interrupt) {
  size_t n = 0;
  const bool done = tokenize::for_each_sentence(text, &interrupt, [&](std::string_view) {
    ++n;
    return true;
  });
  if (!done) return interrupted();
  return n;
}

}  // namespace mv::corpus
