#include "text/tagger/TokenizerWords.h"

#include <algorithm>

#include "common/Ascii.h"

namespace corvanel::tagger::tokenizer {
namespace {

// As written: case matters.
constexpr auto kAbbreviations = std::to_array<std::string_view>(
    {"Ala",   "Apr",  "Apt",  "Ariz", "Ark",  "Arrv", "Assn",   "Attn",  "Aug",    "Ave",  "Blvd", "Bros",
     "Calif", "Capt", "Cmdr", "Co",   "Col",  "Colo", "Conf",   "Conn",  "Corp",   "Cpl",  "Dec",  "Del",
     "Dept",  "Dr",   "Drs",  "Esp",  "Esq",  "Est",  "Ext",    "Fax",   "Feb",    "Fig",  "Fla",  "Fri",
     "Ft",    "Ga",   "Gen",  "Gov",  "Hon",  "Inc",  "Jan",    "Jr",    "Jul",    "Jun",  "Kan",  "Ky",
     "LA",    "LTD",  "La",   "Lt",   "Ltd",  "Maj",  "Mar",    "Md",    "Messrs", "Mich", "Minn", "Mob",
     "Mon",   "Mr",   "Mrs",  "Ms",   "Mt",   "Neb",  "Nev",    "No",    "Nos",    "Nov",  "Oct",  "Okla",
     "Ont",   "PS",   "PVT",  "Para", "Ph",   "Prof", "Pvt",    "Que",   "Rd",     "Rep",  "Reps", "Rev",
     "Sat",   "Sc",   "Sec",  "Sen",  "Sens", "Sep",  "Sept",   "Sgt",   "Sr",     "St",   "Ste",  "Sts",
     "Sun",   "Supt", "Tel",  "Tenn", "Tex",  "Thu",  "Thur",   "Thurs", "Tue",    "Tues", "Va",   "Vol",
     "Vs",    "WA",   "Wed",  "Wis",  "Wyo",  "al",   "approx", "arrv",  "cf",     "co",   "dept", "dom",
     "ect",   "eg",   "esp",  "est",  "et",   "etc",  "ext",    "info",  "lb",     "lbs",  "lv",   "min",
     "mins",  "misc", "oz",   "pp",   "ps",   "rec",  "rep",    "sq",    "tel",    "viz",  "vol",  "vs",
     "yrs"});
static_assert(std::is_sorted(kAbbreviations.begin(), kAbbreviations.end()),
              "binary search needs the abbreviations in order");

}  // namespace

bool isListedAbbreviation(std::string_view word) {
  return std::binary_search(kAbbreviations.begin(), kAbbreviations.end(), word);
}

}  // namespace corvanel::tagger::tokenizer
