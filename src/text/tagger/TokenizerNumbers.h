// Numbers as the treebank cuts them: which letters stay on a number ("3rd", "83N") and which are
// cut off ("5|kg", "2|PM"), and the phone numbers, postcodes and dates cut by hyphens and slashes
// that stay whole.
#pragma once

#include <cstddef>

#include "text/tagger/TokenizerText.h"

namespace corvanel::tagger::tokenizer {

/// Whether the letters at q, right after a number's digits, stay on the number: as an ordinal or
/// plural ("3rd", "1980s"), as a code in capitals ("83N", "4G") or when digits follow them
/// ("p02s01"); units, amounts and times of day are cut off ("5|kg", "$3|M", "11:30|am").
bool numberKeepsLetters(const CutText& t, std::size_t q, std::size_t end);

/// Where a number cut by hyphens ends when it stays whole, a phone number, extension, postcode or
/// date ("713-654-0365", "3-5213", "77415-0027", "02-05-02"); 0 for a range of two numbers
/// ("1969|-|1970", "3|-|4"). The first group of digits is [group, q), a hyphen at q.
std::size_t hyphenatedNumberEnd(const CutText& t, std::size_t group, std::size_t q, std::size_t end);

/// Where a number cut by slashes ends when it stays whole, a date ("16/11/2004", "9/11", "3/03")
/// or a phone number with an area code ("713/853-6197"); 0 for a fraction or a pair of numbers
/// ("1|/|2", "24|/|7"). The first group of digits is [p, q), a slash at q.
std::size_t slashedNumberEnd(const CutText& t, std::size_t p, std::size_t q, std::size_t end);

}  // namespace corvanel::tagger::tokenizer
