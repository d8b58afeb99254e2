// Trees as pictures: the node layout (slots and rows) and the SVG drawing built on it.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "base/utf8_valid.hpp"
#include "text/utf8.hpp"
#include "tree/tree.hpp"

namespace mv::tree {

namespace {

// True for the code points a terminal or a monospace font draws two columns wide (the East
// Asian Wide and Fullwidth blocks: CJK, Hangul, kana, fullwidth forms, emoji).
bool is_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// True for combining marks and zero-width characters, which take no column of their own.
bool is_zero_width(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF;
}

// Returns the columns that s takes in a monospace font: "ab" => 2, "日本" => 4.
size_t columns(std::string_view s) {
  size_t cols = 0;
  for (size_t i = 0; i < s.size();) {
    const char32_t c = text::decode(s, i);
    cols += is_zero_width(c) ? 0 : is_wide(c) ? 2 : 1;
  }
  return cols;
}

// Appends s as XML character data: markup characters escaped, and the code points XML 1.0
// cannot hold (C0 controls other than tab, LF and CR; U+FFFE, U+FFFF) replaced by U+FFFD.
// Bytes that are not UTF-8 (a tree read from raw bytes may hold them) become U+FFFD too.
void append_xml(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = text::sequence_length(static_cast<unsigned char>(s[i]));
    if (n > 1 && !is_valid_utf8(s.substr(i, n))) {
      text::append_utf8(out, 0xFFFD);
      ++i;
      continue;
    }
    const char32_t c = text::decode(s, i);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) {
          text::append_utf8(out, 0xFFFD);
        } else {
          text::append_utf8(out, c);
        }
    }
  }
}

// Appends v with at most two decimals ("12", "12.5", "12.25").
void append_number(std::string& out, double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  if (s.find('.') != std::string_view::npos) {
    while (s.back() == '0') s.remove_suffix(1);
    if (s.back() == '.') s.remove_suffix(1);
  }
  out += s == "-0" ? std::string_view("0") : s;
}

// The picture's measures, in pixels, for a 14 px monospace font (a column is 0.6 em wide).
constexpr double kColumn = 8.4;
constexpr double kPad = 6;   // between a label and its box's side
constexpr double kGap = 12;  // at least this much between the boxes of one row
constexpr double kBoxHeight = 22;
constexpr double kRow = 56;  // from one row's top to the next one's
constexpr double kMargin = 8;

}  // namespace

std::vector<Tree::Place> Tree::layout() const {
  const size_t n = nodes_.size();
  std::vector<Place> places(n);
  // Rows and parents in one pass: the stack holds the open ancestors with their ends.
  std::vector<size_t> open;
  size_t slot = 0;
  for (size_t i = 0; i < n; ++i) {
    while (!open.empty() && open.back() + nodes_[open.back()].size <= i) open.pop_back();
    if (!open.empty()) places[i].parent = open.back();
    places[i].depth = open.size();
    if (nodes_[i].size == 1) {
      places[i].x = static_cast<double>(slot++);  // a leaf, or a node without children
    } else {
      open.push_back(i);
    }
  }
  // Parents in reverse pre-order, when all their children are placed: the first child is the
  // next node, and the first child met going backwards is the last one.
  std::vector<double> last_child(n, -1);
  std::vector<char> has_last(n, 0);
  for (size_t i = n; i-- > 0;) {
    if (nodes_[i].size > 1) places[i].x = (places[i + 1].x + last_child[i]) / 2;
    if (auto p = places[i].parent; p && !has_last[*p]) {
      has_last[*p] = 1;
      last_child[*p] = places[i].x;
    }
  }
  return places;
}

std::string Tree::to_svg() const {
  const std::vector<Place> places = layout();
  const size_t n = nodes_.size();
  std::vector<double> widths(n);
  double widest = 0;
  double slots = 0;
  size_t rows = 0;
  for (size_t i = 0; i < n; ++i) {
    widths[i] = static_cast<double>(columns(text(i))) * kColumn + 2 * kPad;
    widest = std::max(widest, widths[i]);
    slots = std::max(slots, places[i].x + 1);
    rows = std::max(rows, places[i].depth + 1);
  }
  // Every slot is as wide as the widest box plus the gap, so boxes one slot apart never touch.
  const double unit = widest + kGap;
  const double width = slots * unit + 2 * kMargin;
  const double height = static_cast<double>(rows - 1) * kRow + kBoxHeight + 2 * kMargin;
  auto cx = [&](size_t i) { return kMargin + unit / 2 + places[i].x * unit; };
  auto top = [&](size_t i) { return kMargin + static_cast<double>(places[i].depth) * kRow; };

  std::string out;
  out.reserve(200 + n * 220 + chars_.size());
  out += R"(<svg xmlns="http://www.w3.org/2000/svg" width=")";
  append_number(out, width);
  out += R"(" height=")";
  append_number(out, height);
  out += R"(" viewBox="0 0 )";
  append_number(out, width);
  out += ' ';
  append_number(out, height);
  out += R"(" font-family="DejaVu Sans Mono, Menlo, Consolas, monospace" font-size="14">)";
  out += "\n<g stroke=\"#888\" stroke-width=\"1\">\n";
  for (size_t i = 1; i < n; ++i) {
    const size_t p = *places[i].parent;
    out += "<line x1=\"";
    append_number(out, cx(p));
    out += "\" y1=\"";
    append_number(out, top(p) + kBoxHeight);
    out += "\" x2=\"";
    append_number(out, cx(i));
    out += "\" y2=\"";
    append_number(out, top(i));
    out += "\"/>\n";
  }
  out += "</g>\n";
  for (size_t i = 0; i < n; ++i) {
    const bool leaf = nodes_[i].leaf;
    out += leaf ? R"(<g class="leaf"><rect fill="#f4f8ff" stroke="#9ab" x=")"
                : R"(<g class="node"><rect fill="#fff" stroke="#456" x=")";
    append_number(out, cx(i) - widths[i] / 2);
    out += "\" y=\"";
    append_number(out, top(i));
    out += "\" width=\"";
    append_number(out, widths[i]);
    out += "\" height=\"";
    append_number(out, kBoxHeight);
    out += "\" rx=\"4\"/><text x=\"";
    append_number(out, cx(i));
    out += "\" y=\"";
    append_number(out, top(i) + 15.5);
    out += leaf ? R"(" text-anchor="middle" fill="#235" xml:space="preserve">)"
                : R"(" text-anchor="middle" font-weight="bold" xml:space="preserve">)";
    append_xml(out, text(i));
    out += "</text></g>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace mv::tree
