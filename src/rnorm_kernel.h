// The random normals' block routine (blocks.h's rnorm_block_fn) written once
// over the lane operations of lanes.h, as the other kernels are, so that
// every copy gives the same bits: Philox's words (philox_kernel.h), the
// probability of each word's magnitude, the copy's own quantile
// (qnorm_kernel.h) and the word's sign. Include it after qnorm_kernel.h,
// inside a copy's target region.
//
// A span of 512 elements at a time, everything in the first-level cache:
// the probabilities and the signs into two buffers, the quantile's block
// from the one into out, then the signs onto out. The span starts at any
// element: the counters start at the even element at or before it and the
// odd one is skipped, so that each element's bits are those of its index
// alone, wherever a span, a thread's chunk or a caller's piece begins.
#ifndef QUORVEL_RNORM_KERNEL_H
#define QUORVEL_RNORM_KERNEL_H

#include "blocks.h"
#include "philox.h"
#include "philox_kernel.h"
#include "qnorm_kernel.h"

namespace {

// The bits of 2^20 and 2^-13 (exponents 1043 and 1010).
const std::int64_t kTwo20Bits = INT64_C(0x4130000000000000);
const std::int64_t kTwoM13Bits = INT64_C(0x3F20000000000000);

// 0, 1, ..., 7: each lane's counter above the register's first.
alignas(64) const std::uint64_t kLaneIndex[8] = {0, 1, 2, 3, 4, 5, 6, 7};

template <class V>
struct RnormKernel {
    typedef typename V::D D;
    typedef typename V::I I;
    // Registers of counters side by side. A round is a chain of a
    // multiply, a shift and an xor, so that few registers leave the
    // processor waiting on the chain: measured on one machine (processor
    // time of the generator alone), AVX2 took 2.07 ns per element with 2,
    // 1.47 with 4 and 1.31 with 6 (past its sixteen registers, spilling),
    // 1.40 with 8; AVX-512 0.56 with 4 and 0.49 with 8.
    static const int kRegs = V::kLanes >= 8 ? 8 : V::kLanes >= 4 ? 6 : 4;
    typedef PhiloxKernel<V, kRegs> Philox;
    // The elements of one pass of the generator.
    static const int kStep = 2 * kRegs * V::kLanes;
    static const int kSpan = 512;
    // A span's elements, one skipped at its start, rounded up to whole
    // passes.
    static const int kBuffer = kSpan + 2 * kStep;

    // The probability of each lane's word u and its sign bit alone: with m =
    // u mod 2^63, hi = m >> 32 and lo = m mod 2^32, p = hi 2^-32 + (lo + 1/2)
    // 2^-64 (philox.h). Each part is exact, made from the integer's bits
    // under an exponent: hi as the low bits of 2^20's significand is 2^20 +
    // hi 2^-32, 2 lo + 1 under 2^-13's is 2^-13 + (lo + 1/2) 2^-64, and
    // taking 2^20 and 2^-13 off again is exact. The one addition rounds.
    static QUORVEL_INLINE D word_p(I u, I *sign) {
        *sign = V::iand(u, INT64_MIN);
        const I hi = V::template srl<33>(V::template sll<1>(u));
        const I twice_lo = V::template srl<31>(V::template sll<32>(u));
        const D h = V::sub(V::from_bits(V::ior(hi, kTwo20Bits)), V::set(0x1p20));
        const D l = V::sub(V::from_bits(V::ior(twice_lo, kTwoM13Bits | 1)), V::set(0x1p-13));
        return V::add(h, l);
    }

    // z <= 0 with the sign bit of its word: z for a clear bit, -z for a set
    // one; a zero comes out +0 (-0 + 0 is +0, and adding 0 changes no other
    // value).
    static QUORVEL_INLINE D signed_z(D z, D sign) {
        return V::add(V::from_bits(V::ixor(V::bits(z), V::bits(sign))), V::set(0.0));
    }

    // The probabilities and sign bits (as doubles' bits) of elements e0,
    // e0 + 1, ..., at least len of them, e0 even.
    template <bool Fixed>
    static QUORVEL_INLINE void fill_p(std::uint64_t key, std::uint64_t e0, int len, int rounds,
                                      double *p, double *sign) {
        const I iota = V::iload(kLaneIndex);
        std::uint64_t c = e0 >> 1;
        for (int e = 0; e < len; e += kStep, c += kStep / 2) {
            I u[2 * kRegs];
            Philox::template stream_words<Fixed>(key, c, rounds, iota, u);
#pragma GCC unroll 16
            for (int r = 0; r < 2 * kRegs; r++) {
                I s;
                V::store(p + e + r * V::kLanes, word_p(u[r], &s));
                V::store(sign + e + r * V::kLanes, V::from_bits(s));
            }
        }
    }

    // Elements first, ..., first + len - 1 (len <= kSpan) into out.
    static QUORVEL_INLINE void span(std::uint64_t key, std::uint64_t first, int rounds,
                                    double *out, int len) {
        alignas(64) double p[kBuffer], sign[kBuffer];
        const int skip = static_cast<int>(first & 1);
        if (rounds == quorvel::kPhiloxRounds) {
            fill_p<true>(key, first - skip, skip + len, rounds, p, sign);
        } else {
            fill_p<false>(key, first - skip, skip + len, rounds, p, sign);
        }
        const ZSource z = standard_source(p + skip);
        // Every p is inside (0, 1), so no element needs the caller's values.
        QnormKernel<V>::template quantile_block<false>(z, out, len);
        const double *s = sign + skip;
        int i = 0;
        for (; i + V::kLanes <= len; i += V::kLanes) {
            V::store(out + i, signed_z(V::load(out + i), V::load(s + i)));
        }
        for (; i < len; i++) {
            // The same operations on one element; lanes are independent.
            alignas(64) double a[V::kLanes] = {}, b[V::kLanes] = {};
            a[0] = out[i];
            b[0] = s[i];
            V::store(a, signed_z(V::load(a), V::load(b)));
            out[i] = a[0];
        }
    }

    // Spans of kSpan elements from even elements on, the first one shorter
    // when first is odd, so that a span's passes cover no more than it.
    static void block(std::uint64_t key, std::uint64_t first, int rounds, double *out,
                      quorvel_len n) {
        quorvel_len c = 0;
        while (c < n) {
            const quorvel_len room = kSpan - static_cast<quorvel_len>((first + c) & 1);
            const int len = static_cast<int>(n - c < room ? n - c : room);
            span(key, first + static_cast<std::uint64_t>(c), rounds, out + c, len);
            c += len;
        }
    }
};

}  // namespace

// Each copy of the kernel has the random normals' block routine, named by
// the copy (blocks.h's rnorm_block_fn). A copy's source file defines it with
// QUORVEL_DEFINE_RNORM_COPY after its lane operations, inside its target
// region (lanes.h declares it).
#define QUORVEL_DEFINE_RNORM_COPY(copy, Lanes)                                                \
    void rnorm_block_##copy(std::uint64_t key, std::uint64_t first, int rounds, double *out, \
                            quorvel_len n) {                                                 \
        RnormKernel<Lanes>::block(key, first, rounds, out, n);                               \
    }

#endif
