// Aligned text tables for the verbs' reports.
#pragma once

#include <string>
#include <vector>

namespace corvanel::cli {

/// Rows of cells printed in aligned columns, two spaces apart: the first column left-aligned,
/// the others right-aligned (they hold numbers) unless Align::Left is asked for. Widths count bytes of ASCII
/// and characters of UTF-8, so labels in other scripts line up too.
///
///     Table table({"label", "precision"});
///     table.add({"pos", "0.7781"});
///     std::string text = table.render();
class Table {
 public:
  /// How the columns after the first align: right for numbers, left for a list of facts.
  enum class Align { Right, Left };

  explicit Table(std::vector<std::string> header, Align align = Align::Right);
  void add(std::vector<std::string> row);
  std::string render() const;

 private:
  std::vector<std::vector<std::string>> rows_;
  Align align_;
};

/// `value` with `digits` decimals: "0.7781".
std::string fixed(double value, int digits = 4);

}  // namespace corvanel::cli
