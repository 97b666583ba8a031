// The entries of rnorm_core.h: this processor's copy of the generator's
// block routine (dispatch.h), stats::rnorm's rules for mean and sd, and the
// division over threads (threads.h). Nothing here knows R.
#include "rnorm_core.h"

#include <cmath>

#include "dispatch.h"
#include "normal_fill.h"
#include "philox.h"
#include "threads.h"

using namespace quorvel;

namespace {

// The length that the block routine fills and the location and scale are
// applied to while it is still in the first-level cache: the quantile's own
// span (qnorm_kernel.h).
const quorvel_len kRnormChunk = 512;

// The length of the chunk from element c of the call to at most e: up to
// the next even element of the stream past kRnormChunk - 1 of them, so
// that after an odd start the chunks begin at even elements, whose pairs of
// elements the generator makes together (rnorm_kernel.h).
inline quorvel_len chunk_length(std::uint64_t start, quorvel_len c, quorvel_len e) {
    const quorvel_len room = kRnormChunk - static_cast<quorvel_len>((start + c) & 1);
    return e - c < room ? e - c : room;
}

// What stats::rnorm gives for one mean and sd before any random number: NaN
// (and the warning) for a NaN mean or a NaN, negative or infinite sd; the
// mean itself for sd 0 or an infinite mean. Returns false where the element
// is mean + sd * z.
inline bool rnorm_special(double mean, double sd, double nan, double *value, bool *produced) {
    if (std::isnan(mean) || !(sd >= 0.0) || sd == HUGE_VAL) {
        *value = nan;
        *produced = true;
        return true;
    }
    if (sd == 0.0 || std::isinf(mean)) {
        *value = mean;
        return true;
    }
    return false;
}

// mean + sd * z[k] into out[k] over one chunk, element j of the call at
// out[0] (so mean[j % nm], sd[j % ns]); out may be mean or sd itself. The
// contraction of the product and the sum into a fused multiply-add is off
// for the whole package (src/Makevars), so every build rounds twice.
bool scale_chunk(const double *mean, quorvel_len nm, const double *sd, quorvel_len ns,
                 quorvel_len j, const double *z, double *out, quorvel_len len, double nan) {
    bool produced = false;
    quorvel_len im = j % nm, is = j % ns;
    for (quorvel_len k = 0; k < len; k++) {
        double v;
        if (!rnorm_special(mean[im], sd[is], nan, &v, &produced)) v = mean[im] + sd[is] * z[k];
        out[k] = v;
        if (++im == nm) im = 0;
        if (++is == ns) is = 0;
    }
    return produced;
}

// The standard lower-tail quantile of p in place, through this processor's
// copy of the quantile's block (every copy gives the same bits).
void apply_standard_quantile(double *p, quorvel_len n) {
    const ZSource z = standard_source(p);
    kernels_for_this_cpu().qnorm(z, p, n);
}

}  // namespace

int normal_core_rnorm_with(rnorm_block_fn block, int rounds, std::uint64_t key,
                           std::uint64_t start, const double *mean, quorvel_len nm,
                           const double *sd, quorvel_len ns, double *out, quorvel_len n,
                           double nan, int n_threads, const NormalCoreHook *hook) {
    if (n <= 0) return 0;
    const int requested = requested_threads(n_threads, n);
    if (nm <= 0 || ns <= 0) {
        const double na = r_na_value();
        const int st = for_each_slice(n, requested, hook, [=](quorvel_len b, quorvel_len e) {
            for (quorvel_len j = b; j < e; j++) out[j] = na;
            return false;
        });
        return st | kNormalCoreNanProduced;
    }
    // One mean and one sd: either every element is the same special value,
    // which needs no random number, or each is mean + sd * z (for mean 0
    // and sd 1, z itself: 0 + 1 * z is z, +0 included).
    if (nm == 1 && ns == 1) {
        double v;
        bool produced = false;
        if (rnorm_special(mean[0], sd[0], nan, &v, &produced)) {
            const int st = for_each_slice(n, requested, hook, [=](quorvel_len b, quorvel_len e) {
                for (quorvel_len j = b; j < e; j++) out[j] = v;
                return false;
            });
            return st | (produced ? kNormalCoreNanProduced : 0);
        }
        const double m = mean[0], s = sd[0];
        const bool standard = m == 0.0 && !std::signbit(m) && s == 1.0;
        return for_each_slice(n, requested, hook, [=](quorvel_len b, quorvel_len e) {
            for (quorvel_len c = b, len; c < e; c += len) {
                len = chunk_length(start, c, e);
                block(key, start + static_cast<std::uint64_t>(c), rounds, out + c, len);
                if (!standard) {
                    for (quorvel_len k = 0; k < len; k++) out[c + k] = m + s * out[c + k];
                }
            }
            return false;
        });
    }
    return for_each_slice(n, requested, hook, [=](quorvel_len b, quorvel_len e) {
        bool produced = false;
        // The standard normals beside the result, which may be mean or sd.
        double z[kRnormChunk];
        for (quorvel_len c = b, len; c < e; c += len) {
            len = chunk_length(start, c, e);
            block(key, start + static_cast<std::uint64_t>(c), rounds, z, len);
            produced |= scale_chunk(mean, nm, sd, ns, c, z, out + c, len, nan);
        }
        return produced;
    });
}

int normal_core_rnorm(std::uint64_t key, std::uint64_t start, const double *mean, quorvel_len nm,
                      const double *sd, quorvel_len ns, double *out, quorvel_len n, double nan,
                      int n_threads, const NormalCoreHook *hook) {
    return normal_core_rnorm_with(normal_core_rnorm_block(), kPhiloxRounds, key, start, mean,
                                  nm, sd, ns, out, n, nan, n_threads, hook);
}

void normal_core_rnorm_reference(std::uint64_t key, std::uint64_t first, int rounds, double *out,
                                 quorvel_len n) {
    std::uint64_t u[kRnormChunk];
    for (quorvel_len c = 0; c < n; c += kRnormChunk) {
        const quorvel_len len = n - c < kRnormChunk ? n - c : kRnormChunk;
        for (quorvel_len i = 0; i < len; i++) {
            u[i] = philox_stream_word(key, first + static_cast<std::uint64_t>(c + i), rounds);
        }
        normal_core_rnorm_words(u, len, out + c);
    }
}

rnorm_block_fn normal_core_rnorm_block(void) { return kernels_for_this_cpu().rnorm; }

void normal_core_rnorm_words(const std::uint64_t *u, quorvel_len n, double *out) {
    for (quorvel_len i = 0; i < n; i++) out[i] = philox_word_p(u[i]);
    apply_standard_quantile(out, n);
    for (quorvel_len i = 0; i < n; i++) {
        // -z is exact; 0 - z keeps a zero +0.
        if (!philox_word_negative(u[i])) out[i] = 0.0 - out[i];
    }
}
