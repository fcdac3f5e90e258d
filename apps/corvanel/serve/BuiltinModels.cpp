/*
 * Embeds seven files in the program through assembler directives and hands each out as a span
 * between two labels. The CORVANEL_BLOB lines define the labels and declare them to C++, and the
 * accessors below pair them up. The spans are valid for the whole run.
 */
#include "BuiltinModels.h"

// Each file is assembled into read-only data as it stands, so nothing is opened at run time.
// CORVANEL_SENTIMENT_MODELS is the folder's absolute path, set by the build, which also rebuilds
// this unit when a file changes.
// clang-format off
#if defined(__APPLE__)
#define CORVANEL_BLOB_ENTER ".const_data\n"
#define CORVANEL_BLOB_LEAVE ".text\n"
// Mach-O puts an underscore before C symbol names, so the label needs one to match the extern
// declaration. The symbol is visible to the linker but not exported.
#define CORVANEL_BLOB_LABEL(name) ".private_extern _" #name "\n.globl _" #name "\n_" #name ":\n"
#else
#define CORVANEL_BLOB_ENTER ".pushsection .rodata\n"
// Returns to the section that was current before, so that code after the blob does not land in
// .rodata.
#define CORVANEL_BLOB_LEAVE ".popsection\n"
#define CORVANEL_BLOB_LABEL(name) ".hidden " #name "\n.globl " #name "\n" #name ":\n"
#endif
// The end label stands before the zero byte, so a 100-byte file gives a span of exactly 100. The
// paths are joined by literal concatenation, so both parts must be string literals. extern "C"
// keeps the names unmangled, as the labels spell them.
#define CORVANEL_BLOB(name, file)                                   \
  __asm__(CORVANEL_BLOB_ENTER ".balign 64\n"                        \
          CORVANEL_BLOB_LABEL(name##_begin)                         \
          ".incbin \"" CORVANEL_SENTIMENT_MODELS "/" file "\"\n"    \
          CORVANEL_BLOB_LABEL(name##_end)                           \
          ".byte 0\n" CORVANEL_BLOB_LEAVE);                         \
  extern "C" const std::byte name##_begin[];                        \
  extern "C" const std::byte name##_end[];

CORVANEL_BLOB(corvanel_movies_naive_bayes, "movies-naive-bayes.bin")
CORVANEL_BLOB(corvanel_movies_maxent, "movies-maxent.bin")
CORVANEL_BLOB(corvanel_tweets_naive_bayes, "tweets-naive-bayes.bin")
CORVANEL_BLOB(corvanel_tweets_maxent, "tweets-maxent.bin")
CORVANEL_BLOB(corvanel_sense_lexicon, "senses.txt")
CORVANEL_BLOB(corvanel_movies_wsd, "movies-wsd.txt")
CORVANEL_BLOB(corvanel_tweets_wsd, "tweets-wsd.txt")
// clang-format on

namespace corvanel::serve::builtin {

std::span<const std::byte> moviesNaiveBayes() noexcept {
  return {corvanel_movies_naive_bayes_begin, corvanel_movies_naive_bayes_end};
}
std::span<const std::byte> moviesMaxent() noexcept {
  return {corvanel_movies_maxent_begin, corvanel_movies_maxent_end};
}
std::span<const std::byte> tweetsNaiveBayes() noexcept {
  return {corvanel_tweets_naive_bayes_begin, corvanel_tweets_naive_bayes_end};
}
std::span<const std::byte> tweetsMaxent() noexcept {
  return {corvanel_tweets_maxent_begin, corvanel_tweets_maxent_end};
}

// The text spans leave out the trailing zero byte, so they are to be read by length.
std::span<const std::byte> senseLexicon() noexcept {
  return {corvanel_sense_lexicon_begin, corvanel_sense_lexicon_end};
}
std::span<const std::byte> moviesLexiconCalibration() noexcept {
  return {corvanel_movies_wsd_begin, corvanel_movies_wsd_end};
}
std::span<const std::byte> tweetsLexiconCalibration() noexcept {
  return {corvanel_tweets_wsd_begin, corvanel_tweets_wsd_end};
}

}  // namespace corvanel::serve::builtin
