// The heap that tagging holds, counted by this program's own global operator new (which also sees
// the library's allocations): a run of bytes that are not UTF-8 costs no more than English of the
// same length, and what a call holds beyond its result does not grow with the text.
#include <corvanel/FeaturesVector.h>
#include <corvanel/TextProcessing.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "HeapCounter.h"
#include "text/tagger/Tagger.h"

namespace {

using corvanel::TextProcessing;

// What a call held on the heap beyond what was live before it: at most, and kept by its result.
struct Heap {
  std::size_t peak = 0;
  std::size_t kept = 0;
  std::size_t items = 0;  // of the result
};

template <typename Call>
Heap heapOf(Call&& call) {
  Heap heap;
  namespace counter = corvanel::testing::heap;
  const std::int64_t before = counter::startPeak();
  {
    const auto result = call();
    heap.kept = static_cast<std::size_t>(counter::live() - before);
    heap.items = result.size();
  }
  heap.peak = static_cast<std::size_t>(counter::peak() - before);
  return heap;
}

Heap posTaggerHeap(const std::string& text) {
  return heapOf([&] { return TextProcessing::posTagger(text); });
}

Heap posFeatureHeap(const std::string& text) {
  return heapOf([&] {
    corvanel::FeaturesVector features;
    features.appendFeatures(text, {"pos"});
    return std::move(*features.features());
  });
}

// Tagging alone, every span dropped as it comes: all that it holds is working memory.
Heap tagHeap(const std::string& text) {
  return heapOf([&] {
    std::size_t spans = 0;
    corvanel::tagger::tag(
        text, [&](std::span<const corvanel::tagger::TaggedSpan> piece) { spans += piece.size(); });
    return std::string(spans > 0 ? 1 : 0, 'x');  // something with a size; a string this short takes no heap
  });
}

constexpr std::string_view kParagraph =
    "Tony Blair met George Bush in New York on Monday.\n"
    "She works for Microsoft in Seattle, and he doesn't; they've 3 cats and 2.5 dogs.\n"
    "I think that the cat will sleep quickly (or not) at 11:30am, said Dr. Smith.\n";

std::string repeatedTo(std::string_view unit, std::size_t size) {
  std::string text;
  while (text.size() < size) text += unit;
  return text.substr(0, size);
}

std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Sentences and runs of bad bytes of a sentence's length, one after the other.
std::string mixed(std::size_t size) {
  std::string unit;
  for (std::size_t start = 0, end; (end = kParagraph.find('\n', start)) != std::string_view::npos;
       start = end + 1) {
    unit.append(kParagraph.substr(start, end - start)).append(" ");
    unit.append(end - start, '\xfe').append(" ");
  }
  return repeatedTo(unit, size);
}

class TaggerMemoryTest : public ::testing::Test {
 protected:
  // The first call loads the model and builds the tables that every later call shares.
  static void SetUpTestSuite() {
    TextProcessing::posTagger("Warm up.");
    corvanel::tagger::tag("Warm up.");
  }
};

TEST_F(TaggerMemoryTest, InvalidBytesCostNoMoreThanEnglish) {
  constexpr std::size_t kSize = 300'000;
  const std::string english = repeatedTo(kParagraph, kSize);
  const Heap englishWords = posTaggerHeap(english);
  const Heap englishFeatures = posFeatureHeap(english);
  for (const std::string& text : {std::string(kSize, '\xff'), mixed(kSize)}) {
    const Heap words = posTaggerHeap(text);
    EXPECT_LE(words.items, englishWords.items);
    EXPECT_LE(words.kept, englishWords.kept);
    EXPECT_LE(words.peak, englishWords.peak);
    const Heap features = posFeatureHeap(text);
    EXPECT_LE(features.items, englishFeatures.items);
    EXPECT_LE(features.kept, englishFeatures.kept);
    EXPECT_LE(features.peak, englishFeatures.peak);
  }
}

// What tagging holds is bounded by a piece of text (a sentence, or a few hundred tokens where
// there is no sentence end), whatever the length of the text and of its lines.
TEST_F(TaggerMemoryTest, WorkingMemoryDoesNotGrowWithTheText) {
  constexpr std::size_t kBound = 400'000;  // over twice what a piece of 512 tokens needs
  for (const std::size_t size : {100'000u, 400'000u}) {
    const std::string texts[] = {repeatedTo(kParagraph, size),
                                 oneLine(repeatedTo(kParagraph, size)),
                                 repeatedTo("no sentence ends here ", size),
                                 std::string(size, '%'),
                                 std::string(size, '\xff'),
                                 mixed(size)};
    for (const std::string& text : texts) EXPECT_LE(tagHeap(text).peak, kBound) << text.substr(0, 30);
    // A run of bad bytes is one word: the result holds its bytes, and the call little more.
    const std::string bad(size, '\xff');
    for (const Heap& heap : {posTaggerHeap(bad), posFeatureHeap(bad)}) {
      EXPECT_EQ(heap.items, 1u);
      EXPECT_LE(heap.kept, size + 1000);
      EXPECT_LE(heap.peak, heap.kept + kBound);
    }
  }
}

// A text names a person in every sentence, each a new one: the names remembered for their later
// mentions are capped, so that what a call holds stops growing once the cap is reached.
TEST_F(TaggerMemoryTest, NamesRememberedForLaterMentionsAreBounded) {
  const auto people = [](std::size_t sentences) {
    std::string text;
    for (std::size_t k = 0; k < sentences; ++k) {
      std::string given = "Q", family = "Z";  // made-up names, k spelled in letters
      for (std::size_t n = k + 1; n > 0; n /= 20) {
        given += static_cast<char>('a' + n % 20);
        family += static_cast<char>('e' + n % 20);
      }
      text += "Senator " + given + "ar " + family + "ov spoke.\n";
    }
    return text;
  };
  const Heap some = tagHeap(people(3'000));  // past the cap already
  const Heap many = tagHeap(people(9'000));
  EXPECT_LE(many.peak, some.peak + some.peak / 10);
}

}  // namespace
