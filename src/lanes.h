// The lane operations that the kernels (pnorm_kernel.h, dnorm_kernel.h,
// qnorm_kernel.h) are written over, and the copies of them, one per
// instruction set (copy_*.cpp, each with its lanes). What a backend provides: a struct V with
//   kLanes, and the types D (kLanes doubles), M (a mask of lanes) and I
//     (kLanes 64-bit integers);
//   load, store (unaligned), set (every lane); load_part(p, count, fill),
//     the first count lanes (0 < count < kLanes) from p and fill in the
//     others, and store_part(p, v, count), touching no memory beyond them;
//   add, sub, mul, div, each rounded once;
//   fma(a, b, c) = a b + c, fms = a b - c, fnma = c - a b, fnms = -(a b) - c,
//     each rounded once;
//   min(a, b) = a < b ? a : b, abs, floor, round (to nearest, ties to even),
//     sqrt (rounded once, as IEEE requires);
//   lt, gt, ge (ordered), unordered(x); both(m, n), and_not(m, n) = m and
//     not n, any(m), mask_bits(m) (bit k set for lane k); select(m, yes, no);
//   compress(dst, m, v): the lanes of m stored one after another from dst
//     (which has room for kLanes), returning how many; expand(v, bits, src):
//     v with the lanes whose bit is set in bits (mask_bits' form) read one
//     after another from src (readable for kLanes);
//   with eight lanes, for the quantile's packed groups (qnorm_kernel.h):
//     pack_at(m, v, at), the lanes of m of v one after another from lane
//     at on, counted round the register (lane (at + k) mod kLanes holds the
//     k-th), the other lanes anything; select_bits(bits, yes, no), select
//     by mask_bits' form; expand2(v, bits, a, b, at), v with the lanes of
//     bits replaced by lanes at, at + 1, ... of the sixteen of a then b;
//   bits, from_bits; iadd, isub (a constant), idiff (a - b), ior (a
//     constant), srl<N>,
//     sll<N> (logical shifts);
//   and for the generator (philox_kernel.h, rnorm_kernel.h): iset (every
//     lane), iload (unaligned), ixor (a ^ b), ixor3 (a ^ b ^ c, b ^ c
//     first where it takes two instructions: a comes last), iand (a
//     constant), imul32
//     (the low 32 bits of each lane of a times those of b, the full 64-bit
//     product), zip_lo and zip_hi (the lanes of a and b interleaved, a0 b0
//     a1 b1 ..., the first and the second half);
//   lookup(table, index): table[index & 15] for a table of 16 doubles;
//   scale(e, n): e * 2^n for a whole n, rounded once.
// The lanes of a register are independent of each other: lanes whose value
// is not used may hold anything, NaN included.
//
// Each backend's source file compiles its copy of the kernel for its own
// instruction set, between QUORVEL_TARGET_BEGIN and QUORVEL_TARGET_END, the
// package itself being built for the baseline. The standard headers come
// first, outside: their inline functions must stay baseline code.
#ifndef QUORVEL_LANES_H
#define QUORVEL_LANES_H

#include "blocks.h"

#define QUORVEL_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define QUORVEL_TARGET_BEGIN(t) \
    QUORVEL_PRAGMA(clang attribute push(__attribute__((target(t))), apply_to = function))
#define QUORVEL_TARGET_END QUORVEL_PRAGMA(clang attribute pop)
#else
#define QUORVEL_TARGET_BEGIN(t) QUORVEL_PRAGMA(GCC push_options) QUORVEL_PRAGMA(GCC target(t))
#define QUORVEL_TARGET_END QUORVEL_PRAGMA(GCC pop_options)
#endif

// The x86-64 vector paths, chosen at run time. On Windows the stack is
// aligned to 16 bytes only, and GCC spills 32- and 64-byte registers there
// with aligned moves, which fault when the stack happens to be misaligned;
// configure.win defines QUORVEL_UNALIGNED_VECTOR_MOVES where the assembler
// rewrites every aligned vector move as an unaligned one
// (-muse-unaligned-vector-move), and Windows builds without it have the
// portable form alone.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    (!defined(_WIN32) || defined(QUORVEL_UNALIGNED_VECTOR_MOVES))
#define QUORVEL_X86_PATHS 1
#endif

// Each copy of the kernel has these entry points, named by the copy: Phi and
// log(Phi) of an array, and of z formed from q, mean and sd; the density and
// its log of z formed from x, mean and sd; the quantile and its log-scale
// form of p formed likewise (blocks.h); and the random normals' block
// (QUORVEL_DEFINE_RNORM_COPY, rnorm_kernel.h).
// A copy's source file defines them with QUORVEL_DEFINE_COPY (and
// QUORVEL_DEFINE_QNORM_COPY, qnorm_kernel.h) after its lane
// operations, inside its target region.
#define QUORVEL_DECLARE_COPY(copy)                                         \
    void phi_block_##copy(const double *in, double *out, quorvel_len n);     \
    void log_phi_block_##copy(const double *in, double *out, quorvel_len n); \
    int pnorm_block_##copy(const ZSource &z, double *out, quorvel_len n);    \
    int log_pnorm_block_##copy(const ZSource &z, double *out, quorvel_len n); \
    int dnorm_block_##copy(const ZSource &z, double *out, quorvel_len n);     \
    int log_dnorm_block_##copy(const ZSource &z, double *out, quorvel_len n);   \
    int qnorm_block_##copy(const ZSource &z, double *out, quorvel_len n);       \
    int log_qnorm_block_##copy(const ZSource &z, double *out, quorvel_len n);   \
    void rnorm_block_##copy(std::uint64_t key, std::uint64_t first, int rounds, double *out, \
                            quorvel_len n);

#define QUORVEL_DEFINE_COPY(copy, Lanes)                                          \
    void phi_block_##copy(const double *in, double *out, quorvel_len n) {         \
        PhiKernel<Lanes>::phi_block(in, out, n);                                  \
    }                                                                             \
    void log_phi_block_##copy(const double *in, double *out, quorvel_len n) {     \
        PhiKernel<Lanes>::log_phi_block(in, out, n);                              \
    }                                                                             \
    int pnorm_block_##copy(const ZSource &z, double *out, quorvel_len n) {        \
        return PhiKernel<Lanes>::pnorm_block(z, out, n);                          \
    }                                                                             \
    int log_pnorm_block_##copy(const ZSource &z, double *out, quorvel_len n) {    \
        return PhiKernel<Lanes>::log_pnorm_block(z, out, n);                      \
    }                                                                             \
    int dnorm_block_##copy(const ZSource &z, double *out, quorvel_len n) {        \
        return DnormKernel<Lanes>::template block<false>(z, out, n);              \
    }                                                                             \
    int log_dnorm_block_##copy(const ZSource &z, double *out, quorvel_len n) {    \
        return DnormKernel<Lanes>::template block<true>(z, out, n);               \
    }

// Returns the copy of the routine named fn (without the copy's suffix) for
// path, the portable one for any path that this build lacks: the body of
// every ..._for_path() function, after its test that the path runs here.
#ifdef QUORVEL_X86_PATHS
#define QUORVEL_X86_CASES(fn)                 \
    case kPathScalarFma: return fn##_scalar_fma; \
    case kPathAvx2: return fn##_avx2;            \
    case kPathAvx512: return fn##_avx512;
#else
#define QUORVEL_X86_CASES(fn)
#endif
#ifdef __aarch64__
#define QUORVEL_NEON_CASE(fn) \
    case kPathNeon: return fn##_neon;
#else
#define QUORVEL_NEON_CASE(fn)
#endif
#define QUORVEL_RETURN_COPY(path, fn) \
    switch (path) {                   \
        QUORVEL_X86_CASES(fn)         \
        QUORVEL_NEON_CASE(fn)         \
        default: return fn##_scalar;  \
    }

QUORVEL_DECLARE_COPY(scalar)
#ifdef QUORVEL_X86_PATHS
QUORVEL_DECLARE_COPY(scalar_fma)
QUORVEL_DECLARE_COPY(avx2)
QUORVEL_DECLARE_COPY(avx512)
#endif
#ifdef __aarch64__
QUORVEL_DECLARE_COPY(neon)
#endif

#endif
