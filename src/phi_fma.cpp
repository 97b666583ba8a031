// The fused multiply-add of the kernel's portable form where the C library's
// is not known to round once (lanes_scalar.h): the processor's instruction
// where it has one, the package's own (exact_fma.h) otherwise, chosen once
// when the library is loaded. The instruction's function is compiled for it
// alone and touches nothing wider than one double.
#include "exact_fma.h"

#if (defined(__x86_64__) || defined(__i386__)) && !defined(QUORVEL_FMA_SOFTWARE) && \
    (defined(__GNUC__) || defined(__clang__))

namespace {

__attribute__((target("fma"))) double instruction_fma(double a, double b, double c) {
    return __builtin_fma(a, b, c);
}

bool cpu_has_fma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
}

const bool kCpuHasFma = cpu_has_fma();

}  // namespace

double portable_fma(double a, double b, double c) {
    return kCpuHasFma ? instruction_fma(a, b, c) : quorvel_exact_fma::fma_rounded_once(a, b, c);
}

#else

double portable_fma(double a, double b, double c) {
    return quorvel_exact_fma::fma_rounded_once(a, b, c);
}

#endif
