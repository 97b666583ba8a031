// The fused multiply-add of the kernel's portable form where the compiler
// cannot assume the instruction (lanes_scalar.h): the processor's
// instruction where it has one, the package's own (exact_fma.h) otherwise,
// chosen once
// when the library is loaded, so that each call is one indirect call. The
// instruction's function is compiled for it alone and touches nothing wider
// than one double.
#include "exact_fma.h"

namespace {

double software_fma(double a, double b, double c) {
    return quorvel_exact_fma::fma_rounded_once(a, b, c);
}

#if (defined(__x86_64__) || defined(__i386__)) && !defined(QUORVEL_FMA_SOFTWARE) && \
    (defined(__GNUC__) || defined(__clang__))

__attribute__((target("fma"))) double instruction_fma(double a, double b, double c) {
    return __builtin_fma(a, b, c);
}

double (*choose_fma())(double, double, double) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") ? instruction_fma : software_fma;
}

#else

double (*choose_fma())(double, double, double) { return software_fma; }

#endif

}  // namespace

double (*const portable_fma)(double, double, double) = choose_fma();
