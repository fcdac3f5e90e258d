// corvanel::Tagger, over the compiled-in English tagger.
#include <corvanel/Tagger.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "text/tagger/Tagger.h"

namespace corvanel {
namespace {

std::vector<TaggedToken> tokensOf(std::string_view text) {
  std::vector<TaggedToken> out;
  tagger::tag(text, [&](std::span<const tagger::TaggedSpan> spans) {
    for (const tagger::TaggedSpan& s : spans) out.push_back({s.begin, s.end, s.tag, s.confidence});
  });
  return out;
}

// Hands out the texts one at a time to whichever thread asks next, and keeps the first error.
class Work {
 public:
  Work(std::span<const std::string_view> texts, std::vector<std::vector<TaggedToken>>& out)
      : texts_(texts), out_(out) {}

  void run() {
    for (std::size_t k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < texts_.size();) {
      try {
        out_[k] = tokensOf(texts_[k]);
      } catch (...) {
        const std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
        next_.store(texts_.size(), std::memory_order_relaxed);  // the others stop too
      }
    }
  }

  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::span<const std::string_view> texts_;
  std::vector<std::vector<TaggedToken>>& out_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::exception_ptr error_;
};

}  // namespace

std::vector<TaggedToken> Tagger::tag(std::string_view text) { return tokensOf(text); }

std::vector<std::vector<TaggedToken>> Tagger::tagMany(std::span<const std::string_view> texts,
                                                      unsigned threads) {
  std::vector<std::vector<TaggedToken>> out(texts.size());
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min<std::size_t>(threads, texts.size()) - (texts.empty() ? 0 : 1);
  Work work(texts, out);
  std::vector<std::jthread> pool;
  pool.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      pool.emplace_back([&work] { work.run(); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those running, and this one, share the texts
    }
  }
  work.run();
  pool.clear();  // joins
  work.rethrow();
  return out;
}

}  // namespace corvanel
