// A small binary format for saved model state: LEB128 integers, length-prefixed byte strings
// and little-endian IEEE doubles. Pickled state and cache files of stateful classes use it.
//
//   ByteWriter w;
//   w.u64(counts.size());
//   for (auto& [word, n] : counts) { w.str(word); w.u64(n); }
//   std::string blob = std::move(w).take();
//
//   ByteReader r(blob);
//   uint64_t n;  std::string_view word;
//   if (!r.u64(n)) return r.error();            // "truncated state" and friends
//   ...
//   if (!r.at_end()) return r.error("trailing bytes in state");
//
// Reading never trusts a length from the data: a count larger than the bytes left is refused
// before anything is allocated for it, and a string (str) must be UTF-8; bytes() reads a byte
// string that is not text.
//
// The state protocol. Every type with saved state offers the same pair:
//
//   State state() const;                 // usually a std::string in this format
//   Result<void> restore(State state);   // or restore(State, int version) to read older ones
//
// restore() is called on an instance the type's constructor arguments built; it checks the
// whole state before it changes anything and leaves the instance unchanged when it fails. A
// type whose restore() reads several versions names the current one `kStateVersion`.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/utf8_valid.hpp"

namespace mv {

class ByteWriter {
 public:
  void u64(uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<char>((v & 0x7f) | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<char>(v));
  }
  // Signed integers are zigzag-encoded.
  void i64(int64_t v) { u64((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  void f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  }
  void str(std::string_view s) {
    u64(s.size());
    out_.append(s);
  }
  void boolean(bool b) { out_.push_back(b ? 1 : 0); }

  const std::string& bytes() const& { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  std::string out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : p_(data) {}

  [[nodiscard]] bool u64(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_.empty()) return fail("truncated state");
      const auto byte = static_cast<unsigned char>(p_.front());
      p_.remove_prefix(1);
      if (shift == 63 && byte > 1) return fail("integer too large in state");
      v |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return true;
    }
    return fail("integer too large in state");
  }
  [[nodiscard]] bool i64(int64_t& v) {
    uint64_t z;
    if (!u64(z)) return false;
    v = static_cast<int64_t>((z >> 1) ^ (~(z & 1) + 1));
    return true;
  }
  [[nodiscard]] bool f64(double& v) {
    if (p_.size() < 8) return fail("truncated state");
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
      bits |= static_cast<uint64_t>(static_cast<unsigned char>(p_[i])) << (8 * i);
    }
    p_.remove_prefix(8);
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  // A text string, refused unless it is UTF-8: every string a model holds came from a Python
  // str, and one that is not UTF-8 would fail only later, when it is turned back into a str.
  // The view points into the data being read and is valid as long as that data.
  [[nodiscard]] bool str(std::string_view& s) {
    if (!bytes(s)) return false;
    if (!is_valid_utf8(s)) return fail("invalid UTF-8 in state");
    return true;
  }
  [[nodiscard]] bool str(std::string& s) {
    std::string_view v;
    if (!str(v)) return false;
    s.assign(v);
    return true;
  }
  // A length-prefixed byte string taken as it is, for keys and blobs that are not text; the
  // caller checks whatever text it holds.
  [[nodiscard]] bool bytes(std::string_view& s) {
    uint64_t n;
    if (!u64(n)) return false;
    if (n > p_.size()) return fail("truncated state");
    s = p_.substr(0, static_cast<size_t>(n));
    p_.remove_prefix(static_cast<size_t>(n));
    return true;
  }
  [[nodiscard]] bool boolean(bool& b) {
    if (p_.empty()) return fail("truncated state");
    const char c = p_.front();
    if (c != 0 && c != 1) return fail("invalid flag in state");
    b = c == 1;
    p_.remove_prefix(1);
    return true;
  }
  // A count, then that many ids, each below `limit` ("word id out of range in state").
  [[nodiscard]] bool ids(std::vector<uint32_t>& out, uint64_t limit) {
    uint64_t n;
    if (!count(n)) return false;
    out.resize(static_cast<size_t>(n));
    for (uint32_t& id : out) {
      uint64_t v;
      if (!u64(v)) return false;
      if (v >= limit) return fail("word id out of range in state");
      id = static_cast<uint32_t>(v);
    }
    return true;
  }
  // A count of items each at least min_item_bytes long, refused when the data cannot hold it.
  [[nodiscard]] bool count(uint64_t& n, size_t min_item_bytes = 1) {
    if (!u64(n)) return false;
    if (min_item_bytes > 0 && n > p_.size() / min_item_bytes) return fail("truncated state");
    return true;
  }

  bool at_end() const { return p_.empty(); }
  size_t remaining() const { return p_.size(); }
  // The first failure's message as a ValueError, or `message` when given.
  Error error(std::string message = {}) const {
    return value_error(message.empty() ? (message_.empty() ? "invalid state" : message_)
                                       : std::move(message));
  }

 private:
  bool fail(const char* message) {
    if (message_.empty()) message_ = message;
    return false;
  }

  std::string_view p_;
  std::string message_;
};

}  // namespace mv
