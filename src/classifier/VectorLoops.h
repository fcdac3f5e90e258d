// Runs a loop written for vector registers sixteen lanes wide where the processor has AVX-512
// (F, VL, DQ, BW), eight where it has AVX2, and as the baseline compiles it elsewhere. The choice
// is made when the loop runs, not by the loader (as target_clones would, through resolvers that
// run before the sanitizers' runtimes start). Each lane performs the same IEEE operations at any
// width (contraction into fused multiply-adds is off for the whole build).
#pragma once

namespace corvanel {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

inline bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

inline bool haveAvx512() {
  static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
  return have;
}

template <class Loop>
__attribute__((target("avx2"))) void runWithAvx2(const Loop& loop) {
  loop();
}

// Whole 512-bit registers: both compilers would otherwise keep to 256 bits where they can.
#if defined(__clang__)
#define CORVANEL_AVX512_LOOP \
  __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), min_vector_width(512)))
#else
#define CORVANEL_AVX512_LOOP \
  __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,prefer-vector-width=512")))
#endif

template <class Loop>
CORVANEL_AVX512_LOOP void runWithAvx512(const Loop& loop) {
  loop();
}

// `loop` is a lambda marked always_inline, so that its body is compiled for the function it lands in.
template <class Loop>
void inVectors(const Loop& loop) {
  if (haveAvx512()) {
    runWithAvx512(loop);
  } else if (haveAvx2()) {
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
