// Runs a loop written for vector registers eight lanes wide where the processor has AVX2, and
// as the baseline compiles it elsewhere. The choice is made when the loop runs, not by the
// loader (as target_clones would, through resolvers that run before the sanitizers' runtimes
// start).
#pragma once

namespace corvanel {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

inline bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

template <class Loop>
__attribute__((target("avx2"))) void runWithAvx2(const Loop& loop) {
  loop();
}

// `loop` is a lambda marked always_inline, so that its body is compiled for the function it lands in.
template <class Loop>
void inVectors(const Loop& loop) {
  if (haveAvx2()) {
    runWithAvx2(loop);
  } else {
    loop();
  }
}

#define CORVANEL_INLINE_LOOP __attribute__((always_inline))

#else

template <class Loop>
void inVectors(const Loop& loop) {
  loop();
}

#define CORVANEL_INLINE_LOOP

#endif

}  // namespace corvanel
