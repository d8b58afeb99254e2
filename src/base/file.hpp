// Whole-file reads that cannot hang or grow without bound: only regular files are read, and only
// up to a size limit, so a named pipe, a terminal or /dev/zero under a file name is refused at
// once instead of blocking or filling memory.
//
//   WholeFile f = read_whole_file("/models/tagger.bin", size_t{1} << 30);
//   switch (f.status) {
//     case WholeFile::kRead:        use(f.bytes); break;
//     case WholeFile::kSystemError: report(std::strerror(f.error)); break;   // ENOENT, EISDIR
//     case WholeFile::kNotRegular:  ...                                       // FIFO, device
//     case WholeFile::kTooLarge:    ...                                       // f.size bytes
//   }
//
// Callers turn the outcome into their own error kinds and messages.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

struct WholeFile {
  enum Status { kRead, kSystemError, kNotRegular, kTooLarge };
  Status status = kRead;
  int error = 0;      // the errno of a kSystemError (EISDIR for a directory)
  uint64_t size = 0;  // the size the file reported, for kTooLarge
  std::string bytes;  // the contents, for kRead
};

// Returns the contents of the regular file at path, or why it was not read. The path must not
// hold a NUL byte (open would see a shorter name); callers check that first.
inline WholeFile read_whole_file(const std::string& path, size_t max_bytes) {
  WholeFile out;
  auto fail = [&out](WholeFile::Status status, int error = 0) {
    out.status = status;
    out.error = error;
    out.bytes.clear();
    return std::move(out);
  };
  // Non-blocking, so that opening a named pipe returns at once; it is refused just below.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(WholeFile::kSystemError, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(WholeFile::kSystemError, errno);
  if (S_ISDIR(st.st_mode)) return fail(WholeFile::kSystemError, EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(WholeFile::kNotRegular);
  const uint64_t reported = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (reported > max_bytes) {
    out.size = reported;
    return fail(WholeFile::kTooLarge);
  }
  // The reported size is a hint only (the file may grow or shrink meanwhile): the buffer grows
  // with what is actually read, and reading stops one byte past the limit.
  out.bytes.resize(std::max<size_t>(static_cast<size_t>(reported) + 1, 4096));
  size_t got = 0;
  for (;;) {
    if (got == out.bytes.size()) {
      if (got > max_bytes) {
        out.size = got;
        return fail(WholeFile::kTooLarge);
      }
      out.bytes.resize(std::min(out.bytes.size() * 2, max_bytes + 1));
    }
    const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(WholeFile::kSystemError, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > max_bytes) {
    out.size = got;
    return fail(WholeFile::kTooLarge);
  }
  out.bytes.resize(got);
  return out;
}

// Reads a regular file piece by piece, for parsers that stream: the same refusals as
// read_whole_file (a pipe, a device), without a size limit since nothing is kept whole.
//
//   FileChunks f;
//   if (f.open(path) != WholeFile::kRead) report(f.error());
//   std::string_view piece;
//   while (f.next(piece) && !piece.empty()) parse(piece);   // f.error() != 0 after a failure
class FileChunks {
 public:
  explicit FileChunks(size_t chunk_bytes = size_t{1} << 20) : buffer_(chunk_bytes, '\0') {}
  ~FileChunks() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileChunks(const FileChunks&) = delete;
  FileChunks& operator=(const FileChunks&) = delete;

  // kRead when the file is open, else kSystemError (error() is the errno) or kNotRegular.
  WholeFile::Status open(const std::string& path) {
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return fail(errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!S_ISREG(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return WholeFile::kNotRegular;
    }
    return WholeFile::kRead;
  }

  // The next piece (empty at the end of the file); false with error() set on a read failure.
  bool next(std::string_view& piece) {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      piece = std::string_view(buffer_.data(), static_cast<size_t>(n));
      return true;
    }
  }
  int error() const { return error_; }

 private:
  WholeFile::Status fail(int err) {
    error_ = err;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return WholeFile::kSystemError;
  }
  int fd_ = -1;
  int error_ = 0;
  std::string buffer_;
};

}  // namespace mv
