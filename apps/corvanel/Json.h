// Small pieces of JSON text for the verbs' --json output.
#pragma once

#include <string>
#include <string_view>

namespace corvanel::cli {

/// `text` as a JSON string, quotes included. Bytes that are not UTF-8 become U+FFFD, one for
/// each bad byte, so that the output is always valid JSON.
std::string jsonString(std::string_view text);

/// The shortest text that reads back as `value`; "null" for NaN and the infinities, which JSON
/// cannot hold.
std::string jsonNumber(double value);
std::string jsonNumber(float value);

}  // namespace corvanel::cli
