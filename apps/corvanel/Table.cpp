/*
 * Collects rows of cells and lays them out as text once all are known. The header is stored as the
 * first row, so it counts towards the column widths like the others. Rendering measures every cell
 * first, then pads each one.
 */
#include "Table.h"

#include <algorithm>
#include <cstdio>

namespace corvanel::cli {
namespace {

// Characters of UTF-8 text: every byte that does not continue a sequence.
std::size_t displayWidth(const std::string& text) {
  // "é" is the bytes C3 A9: C3 counts, A9 is a continuation byte and does not, so the width is 1.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

Table::Table(std::vector<std::string> header, Align align) : align_(align) {
  rows_.push_back(std::move(header));
}

void Table::add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

std::string Table::render() const {
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    // Rows may differ in length; the longest sets the number of columns.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], displayWidth(row[i]));
  }
  std::string out;
  for (const auto& row : rows_) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string padding(widths[i] - displayWidth(row[i]), ' ');
      if (i > 0) line += "  ";
      line += i == 0 || align_ == Align::Left ? row[i] + padding : padding + row[i];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

}  // namespace corvanel::cli
