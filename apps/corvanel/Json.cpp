/*
 * Formats strings and numbers as JSON values; float and double share one template, so that each
 * keeps its own shortest digits.
 */
#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/JsonString.h"

namespace corvanel::cli {
namespace {

template <typename Number>
std::string shortest(Number value) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating null, so result.ptr marks the end.
  return {text, result.ptr};
}

}  // namespace

std::string jsonString(std::string_view text) { return json::quoted(text); }

std::string jsonNumber(double value) { return shortest(value); }
std::string jsonNumber(float value) { return shortest(value); }

}  // namespace corvanel::cli
