// A standalone driver for the block routines of src/blocks.h (chosen in
// src/dispatch.h), without R's interpreter: for checking their bits and
// accuracy and timing them alone.
// Build it with tools/kernel-driver.sh, which compiles the package's kernel
// sources with the flags of one build (yes, avx2, sse2 or no).
//
//   kernel-driver path            which block routines this build runs here
//   kernel-driver values < FILE   one line per input double: x, Phi(x) and
//                                 log(Phi(x)), as hexadecimal doubles (%a)
//   kernel-driver digest < FILE   a 64-bit FNV-1a digest of the bits of Phi,
//                                 log Phi, the density and the log density
//                                 over the inputs (directly, with z formed
//                                 from a mean and an sd per element, and the
//                                 density with a mean per element and one sd
//                                 for the block), and their count; the
//                                 same digest on two builds means the same
//                                 results bit for bit
//   kernel-driver digest fixed    the same over a fixed set of 2^20 inputs
//                                 over the whole line (digest_inputs)
//   kernel-driver digest all [T]  the digest fixed of every path that this
//                                 build and processor run, one line each;
//                                 with T, each block routine split over T
//                                 OpenMP threads (built with OpenMP), which
//                                 must print the same lines
//   kernel-driver check           each element's bits alone, in any block,
//                                 at any offset, in place or not; NaN
//                                 payloads; exits 1 on a difference
//   kernel-driver time [N] [REPS] ns per element of Phi, log Phi, the density
//                                 and the log density on N nearly normal
//                                 deviates, one thread, median of REPS, for
//                                 every path that runs here, side by side
//   kernel-driver dnorm-time [N] [REPS]  the same for the density and its
//                                 log with sd 1, with a mean per element and
//                                 one sd, and with a mean and an sd per
//                                 element
//
//   kernel-driver core-check      the core's entries (normal_core.h) over
//                                 three slices: the bits of the whole, of
//                                 the pieces within one slice and in place
//                                 agree; the hook runs between slices and
//                                 can stop the call; exits 1 on a failure
//
// and the exact sums of the log-likelihoods (exact_sum.h):
//
//   kernel-driver sums-digest     per path: the exact sums of log Phi, of
//                                 the log density and of the log density
//                                 with z formed from a mean and an sd, over
//                                 the fixed inputs' terms up to 1e300, as
//                                 hexadecimal doubles with a digest of every
//                                 digit of the exact sum; each is summed in
//                                 tiles of 512 and again in tiles of 37
//                                 combined in reverse order, and the core's
//                                 entries (normal_sums.h) on 1 and 3
//                                 threads; any difference exits 1
//
// and the same for the quantile (dispatch.h), on inputs of its own:
//
//   kernel-driver qnorm-values < FILE  one line per input v: v, the
//                                 quantile of p = v and of log p = v
//   kernel-driver qnorm-digest all  per path: digests of the quantile of p
//                                 and of log p over 2^20 fixed inputs, in
//                                 the standard lower tail and with mean, sd
//                                 and the upper tail formed in the kernel
//   kernel-driver qnorm-check     each element's bits alone, in any block,
//                                 at any offset; exits 1 on a difference
//   kernel-driver qnorm-time [N] [REPS]  ns per element of the quantile of
//                                 uniform p and of log p (p uniform) beside
//                                 Phi of normal deviates, every path
//   kernel-driver qnorm-short [log] [serial]  ns per call of the quantile
//                                 of p (log: of log p) on blocks of n = 1
//                                 to 64 uniform p, each path, and the
//                                 largest step from n to n + 1; the calls
//                                 independent, as a loop over stored
//                                 inputs runs them, or with serial (x86)
//                                 each waiting for the one before, which
//                                 leaves a call's latency alone
//
// and the random normals (rnorm_core.h): rnorm-digest [T], rnorm-check and
// rnorm-time [N] [REPS], described in kernel-driver-rnorm.h.
//
// Inputs are whitespace-separated numbers as strtod reads them (decimal,
// hexadecimal, inf, nan), and NA for R's NA. The fixed inputs are made
// without the math library (no log, cos or exp), whose last bits differ
// between platforms, so that the digests compare across them
// (tools/windows-check.sh).
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "dispatch.h"
#include "exact_sum.h"
#include "lanes.h"
#include "normal_core.h"
#include "normal_one.h"
#include "normal_sums.h"
#include "threads.h"

namespace {

// Threads that each block routine is split over (digest all T).
int threads = 1;

// Runs f(start, end) over [0, n) split into `threads` stretches, the first
// n % threads one element longer, so that the seams fall anywhere in a
// group of lanes.
template <class F>
void split(std::size_t n, const F &f) {
#ifdef _OPENMP
#pragma omp parallel num_threads(threads)
    {
        const std::size_t team = omp_get_num_threads(), t = omp_get_thread_num();
        const std::size_t q = n / team, r = n % team;
        const std::size_t start = q * t + (t < r ? t : r), len = q + (t < r);
        f(start, start + len);
    }
#else
    f(0, n);
#endif
}

std::uint64_t bits_of(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double from_bits(std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

const std::uint64_t kNaBits = UINT64_C(0x7FF00000000007A2);

std::vector<double> read_inputs(void) {
    std::vector<double> x;
    char word[128];
    while (std::scanf("%127s", word) == 1) {
        if (std::strcmp(word, "NA") == 0) {
            x.push_back(from_bits(kNaBits));
            continue;
        }
        char *end;
        const double v = std::strtod(word, &end);
        if (*end != '\0') {
            std::fprintf(stderr, "kernel-driver: not a number: %s\n", word);
            std::exit(2);
        }
        x.push_back(v);
    }
    return x;
}

const char *path_name(void) { return phi_path_name(phi_path_for_this_cpu()); }

std::vector<double> apply(phi_block_fn f, const std::vector<double> &x) {
    std::vector<double> y(x.size());
    split(x.size(), [&](std::size_t from, std::size_t to) {
        f(x.data() + from, y.data() + from, static_cast<quorvel_len>(to - from));
    });
    return y;
}

// The general routine's block over x: q = x, mean = the next element of x,
// sd = 0.25 + |the one after|, in the upper tail (every form of z but the
// standard one, and the exact negation).
std::vector<double> apply_z(pnorm_block_fn f, const std::vector<double> &x) {
    const std::size_t n = x.size();
    std::vector<double> mean(n), sd(n), y(n);
    for (std::size_t i = 0; i < n; i++) {
        mean[i] = x[(i + 1) % n];
        sd[i] = 0.25 + std::fabs(x[(i + 2) % n]);
    }
    split(n, [&](std::size_t from, std::size_t to) {
        ZSource z;
        z.q = x.data() + from;
        z.mean = mean.data() + from;
        z.sd = sd.data() + from;
        z.q_vec = z.mean_vec = z.sd_vec = true;
        z.standard = false;
        z.sign = -1.0;
        f(z, y.data() + from, static_cast<quorvel_len>(to - from));
    });
    return y;
}

// Every NaN counted as one: the routines replace the density of a NaN z
// with R's NA or NaN, so the kernel's NaN payloads (which instruction sets
// propagate differently through a fused multiply-add) never reach a result.
void same_nan(std::vector<double> &y) {
    for (double &v : y) {
        if (std::isnan(v)) v = NAN;
    }
}

// The density (or its log) routine f over x as z: mean 0, sd 1.
std::vector<double> apply_density(pnorm_block_fn f, const std::vector<double> &x) {
    std::vector<double> y(x.size());
    const ZSource z = standard_source(x.data());
    split(x.size(), [&](std::size_t from, std::size_t to) {
        ZSource part = z;
        part.q = x.data() + from;
        f(part, y.data() + from, static_cast<quorvel_len>(to - from));
    });
    same_nan(y);
    return y;
}

// f over the n elements of z's arguments into y, in the blocks of split():
// each block reads its part of every argument given per element.
void apply_split(pnorm_block_fn f, const ZSource &z, double *y, std::size_t n) {
    split(n, [&](std::size_t from, std::size_t to) {
        ZSource part = z;
        if (z.q_vec) part.q = z.q + from;
        if (z.mean_vec) part.mean = z.mean + from;
        if (z.sd_vec) part.sd = z.sd + from;
        f(part, y + from, static_cast<quorvel_len>(to - from));
    });
}

// The same with x, mean the next element of x and sd the absolute value of
// the one after: every sd from the subnormals to Inf, 0 and NaN among them.
// The lanes that the routine replaces (sd not a positive finite number, z
// not finite) hold any value; NaNs as in same_nan().
std::vector<double> apply_density_z(pnorm_block_fn f, const std::vector<double> &x) {
    const std::size_t n = x.size();
    std::vector<double> mean(n), sd(n), y(n);
    for (std::size_t i = 0; i < n; i++) {
        mean[i] = x[(i + 1) % n];
        sd[i] = std::fabs(x[(i + 2) % n]);
    }
    ZSource z;
    z.q = x.data();
    z.mean = mean.data();
    z.sd = sd.data();
    z.q_vec = z.mean_vec = z.sd_vec = true;
    z.standard = false;
    z.sign = 1.0;
    apply_split(f, z, y.data(), n);
    same_nan(y);
    return y;
}

// The same with mean the next element of x and sd one value for the whole
// block, for each of a few sds (ordinary, small, subnormal, huge) in turn:
// the kernel works out what depends on sd once per block there.
std::vector<double> apply_density_sd(pnorm_block_fn f, const std::vector<double> &x) {
    const std::size_t n = x.size();
    const double sds[] = {0.37, 3.0, 1e-200, 1e-310, 1e300};
    std::vector<double> mean(n), y;
    for (std::size_t i = 0; i < n; i++) mean[i] = x[(i + 1) % n];
    for (double sd : sds) {
        std::vector<double> part_y(n);
        ZSource z;
        z.q = x.data();
        z.mean = mean.data();
        z.sd = &sd;
        z.q_vec = z.mean_vec = true;
        z.sd_vec = false;
        z.standard = false;
        z.sign = 1.0;
        apply_split(f, z, part_y.data(), n);
        y.insert(y.end(), part_y.begin(), part_y.end());
    }
    same_nan(y);
    return y;
}

// The density routines of the path being checked, as phi_block_fn, for
// check_routine.
pnorm_block_fn checked_density = nullptr;
void density_block(const double *in, double *out, quorvel_len n) {
    const double zero = 0.0, one = 1.0;
    ZSource z = {in, &zero, &one, true, false, false, true, 1.0};
    checked_density(z, out, n);
}

std::uint64_t fnv1a(const std::vector<double> &y) {
    std::uint64_t h = UINT64_C(0xcbf29ce484222325);
    for (double v : y) {
        const std::uint64_t b = bits_of(v);
        for (int k = 0; k < 8; k++) {
            h ^= (b >> (8 * k)) & 0xFF;
            h *= UINT64_C(0x100000001b3);
        }
    }
    return h;
}

// A fixed generator, so that every build and run sees the same deviates,
// in IEEE arithmetic alone.
struct Deviates {
    std::uint64_t state;
    double uniform(void) {  // in (0, 1)
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (static_cast<double>(state >> 11) + 0.5) * 0x1p-53;
    }
    // Nearly normal: the sum of 12 uniforms less 6 (mean 0, variance 1,
    // within +-6).
    double normal(void) {
        double s = -6.0;
        for (int k = 0; k < 12; k++) s += uniform();
        return s;
    }
    // -(1 + f) 2^k with k evenly spread over [0, 1010): magnitudes up to
    // about e^700, evenly on the log scale.
    double far_negative(void) {
        const std::uint64_t k = static_cast<std::uint64_t>(1010 * uniform());
        const std::uint64_t f = static_cast<std::uint64_t>(uniform() * 0x1p52);
        return from_bits((UINT64_C(1) << 63) | ((1023 + k) << 52) | f);
    }
};

// The fixed inputs: normal deviates, wide and far values, the special values
// and NaNs with payloads (R's NA among them), shuffled.
std::vector<double> check_inputs(void) {
    Deviates g{UINT64_C(0x9E3779B97F4A7C15)};
    std::vector<double> x;
    for (int i = 0; i < 300; i++) x.push_back(g.normal());
    for (int i = 0; i < 200; i++) x.push_back(80 * g.uniform() - 45);
    for (int i = 0; i < 40; i++) x.push_back(g.far_negative());
    const double special[] = {0.0, -0.0, HUGE_VAL, -HUGE_VAL, -1e150, -1.8e154, -2e154,
                              -1.7976931348623157e308, 5.0, -5.0, 5.66, -5.66, 38.5, 40.0,
                              -36.77, -36.78, -39.6, 1e-300, -1e-300, 4.9e-324};
    for (double v : special) x.push_back(v);
    const std::uint64_t nans[] = {kNaBits, UINT64_C(0x7FF0000000000001),
                                  UINT64_C(0xFFF00000DEADBEEF), UINT64_C(0x7FF8000000000123),
                                  UINT64_C(0xFFF8000000000000)};
    for (std::uint64_t b : nans) x.push_back(from_bits(b));
    for (std::size_t i = x.size() - 1; i > 0; i--) {
        std::swap(x[i], x[static_cast<std::size_t>(g.uniform() * (i + 1))]);
    }
    return x;
}

// The fixed inputs of the digests, 2^20 of them: the check inputs; doubles
// with random bits (every binade, both signs, subnormals, NaN payloads);
// normal deviates; evenly spaced points over [-40, 40], through the
// subnormal results and the edges of the intervals; and points around each
// edge of the intervals and of the formulas, a few ulps either side.
std::vector<double> digest_inputs(void) {
    std::vector<double> x = check_inputs();
    Deviates g{UINT64_C(0x2545F4914F6CDD1D)};
    const std::size_t n = std::size_t(1) << 20;
    for (int i = 0; i < 200000; i++) {
        g.uniform();
        x.push_back(from_bits(g.state));
    }
    for (int i = 0; i < 300000; i++) x.push_back(g.normal());
    for (int i = 0; i < 400000; i++) x.push_back(-40.0 + 80.0 * i / 400000.0);
    const double sqrt2 = 1.4142135623730951;
    std::vector<double> edges = {0.0, 5.66, 37.5, 38.5, 26 * sqrt2, 28 * sqrt2, 1.8961e154};
    for (int k = 1; k <= 16; k++) edges.push_back(k / 4.0 * sqrt2);
    for (int k = 4; k <= 32; k += 2) edges.push_back(k * sqrt2);
    while (x.size() < n) {
        for (double e : edges) {
            for (int d = -8; d <= 8 && x.size() < n; d++) {
                for (double s : {e, -e}) {
                    if (x.size() < n) x.push_back(from_bits(bits_of(s) + d));
                }
            }
        }
        // One ulp toward zero (the edges are 0 or positive), then a little out.
        for (double &e : edges) e = (e > 0 ? from_bits(bits_of(e) - 1) : e) * 1.001;
    }
    return x;
}

// The block lengths of the bits-alone checks (check_routine, check_qnorm):
// around each width's registers, groups and joined ends, and the quantile's
// direct, packed and span blocks.
const std::size_t kCheckLengths[] = {1,  2,  3,  5,  7,  8,  9,  15, 16, 17, 24, 25,
                                     31, 32, 33, 40, 41, 48, 49, 57, 63, 64, 65, 100};

// Counts the elements of f over x whose bits differ from f of that element
// alone, over every start and many lengths, in place and not; and, where
// keeps_nan, NaN inputs that do not come back bit for bit.
long check_routine(const char *name, phi_block_fn f, const std::vector<double> &x,
                   bool keeps_nan = true) {
    std::vector<double> alone(x.size());
    for (std::size_t i = 0; i < x.size(); i++) f(&x[i], &alone[i], 1);
    long bad = 0;
    for (std::size_t i = 0; keeps_nan && i < x.size(); i++) {
        if (std::isnan(x[i]) && bits_of(alone[i]) != bits_of(x[i])) {
            std::printf("%s: NaN %016" PRIx64 " comes out as %016" PRIx64 "\n", name,
                        bits_of(x[i]), bits_of(alone[i]));
            bad++;
        }
    }
    for (std::size_t from = 0; from < 40; from++) {
        for (std::size_t len : kCheckLengths) {
            if (from + len > x.size()) continue;
            std::vector<double> out(len), in_place(x.begin() + from, x.begin() + from + len);
            f(&x[from], out.data(), static_cast<quorvel_len>(len));
            f(in_place.data(), in_place.data(), static_cast<quorvel_len>(len));
            for (std::size_t j = 0; j < len; j++) {
                const std::uint64_t want = bits_of(alone[from + j]);
                if (bits_of(out[j]) != want || bits_of(in_place[j]) != want) bad++;
            }
        }
    }
    std::vector<double> all = x;
    f(all.data(), all.data(), static_cast<quorvel_len>(all.size()));
    for (std::size_t i = 0; i < x.size(); i++) bad += bits_of(all[i]) != bits_of(alone[i]);
    std::printf("%-8s %zu inputs, %ld differences\n", name, x.size(), bad);
    return bad;
}

// Median ns per element of each routine over x, the routines timed in turn
// within each repetition, so that a busy machine slows them alike.
std::vector<double> median_ns(const std::vector<phi_block_fn> &fs, const std::vector<double> &x,
                              int reps) {
    std::vector<double> y(x.size());
    std::vector<std::vector<double>> ns(fs.size());
    for (int r = 0; r < reps; r++) {
        for (std::size_t k = 0; k < fs.size(); k++) {
            const auto t0 = std::chrono::steady_clock::now();
            fs[k](x.data(), y.data(), static_cast<quorvel_len>(x.size()));
            const auto t1 = std::chrono::steady_clock::now();
            ns[k].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / x.size());
        }
    }
    std::vector<double> med;
    for (auto &v : ns) {
        std::sort(v.begin(), v.end());
        med.push_back(v[v.size() / 2]);
    }
    return med;
}

// The quantile's fixed inputs, made with no library function, so that
// every build sees the same ones: p and log p where the algorithm changes
// (and a few ulps either side), the special values, and 2^20 in all of
// uniform p, doubles in (0, 1) with random bits (every binade, the
// subnormals), and negative doubles with random bits (log p of every size).
std::vector<double> qnorm_inputs(std::size_t n) {
    Deviates g{UINT64_C(0x6A09E667F3BCC909)};
    std::vector<double> x = {0.0, -0.0, 1.0, -1.0, 2.0, 0.5, -HUGE_VAL, HUGE_VAL, 4.9e-324,
                             -4.9e-324, 2.2250738585072014e-308, -1.7976931348623157e308,
                             -1e300, -756.25, -744.5, -25.0, -0.6931471805599453,
                             1.3887943864964021e-11, 1 - 1.3887943864964021e-11, 0.075, 0.925,
                             -2.5902671654458267, -0.07796154146971186, 1 - 0x1p-53, 0x1p-1074};
    const std::uint64_t nans[] = {kNaBits, UINT64_C(0x7FF0000000000001),
                                  UINT64_C(0xFFF8000000000000)};
    for (std::uint64_t b : nans) x.push_back(from_bits(b));
    const std::size_t edges = x.size() - 3;
    for (std::size_t k = 0; k < edges; k++) {
        if (x[k] == 0.0 || x[k] == HUGE_VAL || x[k] == -HUGE_VAL) continue;
        for (int d = -6; d <= 6; d++) x.push_back(from_bits(bits_of(x[k]) + d));
    }
    while (x.size() < n) {
        const double u = g.uniform();
        const std::uint64_t b = g.state;
        switch (x.size() % 3) {
            case 0: x.push_back(u); break;
            case 1: x.push_back(from_bits(b % UINT64_C(0x3FF0000000000000))); break;
            default: x.push_back(-from_bits(b % UINT64_C(0x7FF0000000000000))); break;
        }
    }
    return x;
}

// The quantile block over x in the standard lower tail, as the plain call
// runs it.
std::vector<double> apply_q(pnorm_block_fn f, const std::vector<double> &x) {
    std::vector<double> y(x.size());
    ZSource z;
    z.q = x.data();
    z.mean = z.sd = nullptr;
    z.q_vec = true;
    z.mean_vec = z.sd_vec = false;
    z.standard = true;
    z.sign = 1.0;
    f(z, y.data(), static_cast<quorvel_len>(x.size()));
    return y;
}

void qnorm_digest_line(const std::vector<double> &x, pnorm_block_fn q, pnorm_block_fn lq) {
    std::printf("n %zu qnorm %016" PRIx64 " log_qnorm %016" PRIx64 " qnorm_z %016" PRIx64
                " log_qnorm_z %016" PRIx64 "\n",
                x.size(), fnv1a(apply_q(q, x)), fnv1a(apply_q(lq, x)), fnv1a(apply_z(q, x)),
                fnv1a(apply_z(lq, x)));
}

// As check_routine, for a quantile block in the standard lower tail.
long check_qnorm(const char *name, pnorm_block_fn f, const std::vector<double> &x) {
    std::vector<double> alone(x.size());
    for (std::size_t i = 0; i < x.size(); i++) alone[i] = apply_q(f, {x[i]})[0];
    long bad = 0;
    for (std::size_t from = 0; from < 40; from++) {
        for (std::size_t len : kCheckLengths) {
            if (from + len > x.size()) continue;
            const std::vector<double> part(x.begin() + from, x.begin() + from + len);
            const std::vector<double> out = apply_q(f, part);
            for (std::size_t j = 0; j < len; j++) bad += bits_of(out[j]) != bits_of(alone[from + j]);
        }
    }
    const std::vector<double> all = apply_q(f, x);
    for (std::size_t i = 0; i < x.size(); i++) bad += bits_of(all[i]) != bits_of(alone[i]);
    std::printf("%-10s %zu inputs, %ld differences\n", name, x.size(), bad);
    return bad;
}

// qnorm-short: per call of n = 1..64 elements, walking a pool of 2048
// uniform p (log p) in calls of n, the median over rounds of each n's ns
// per call, the sizes in random order within a round.
template <std::size_t P>
void qnorm_short(const phi_path (&paths)[P], bool log_p, bool serial) {
#if !(defined(__x86_64__) || defined(__i386__))
    if (serial) {
        std::printf("serial needs an x86 processor (lfence); the calls stay independent\n");
        serial = false;
    }
#endif
    const int pool = 2048, longest = 64, rounds = 9;
    Deviates g{UINT64_C(20270104)};
    std::vector<double> p(pool), out(pool);
    for (double &v : p) v = log_p ? std::log(g.uniform()) : g.uniform();
    std::printf("ns per call of the quantile of %s, one thread, median of %d rounds, calls %s:\n",
                log_p ? "log p" : "p", rounds,
                serial ? "one after another (lfence)" : "independent");
    for (phi_path path : paths) {
        const pnorm_block_fn f = qnorm_block_for_path(path, log_p);
        if (f == nullptr) continue;
        std::vector<std::vector<double>> t(longest + 1);
        std::vector<int> order(longest);
        for (int n = 1; n <= longest; n++) order[n - 1] = n;
        for (int r = -1; r < rounds; r++) {
            for (int k = longest - 1; k > 0; k--) {
                std::swap(order[k], order[static_cast<int>(g.uniform() * (k + 1))]);
            }
            for (int n : order) {
                const int calls = pool / n, reps = std::max(1, 16000 / calls);
                ZSource z = {p.data(), nullptr, nullptr, true, false, false, true, 1.0};
                const auto t0 = std::chrono::steady_clock::now();
                for (int k = 0; k < reps; k++) {
                    for (int c = 0; c < calls; c++) {
                        z.q = p.data() + c * n;
                        f(z, out.data() + c * n, n);
#if defined(__x86_64__) || defined(__i386__)
                        if (serial) __builtin_ia32_lfence();
#endif
                    }
                }
                const auto t1 = std::chrono::steady_clock::now();
                if (r >= 0) {
                    t[n].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                                   (static_cast<double>(reps) * calls));
                }
            }
        }
        std::printf("%s\n", phi_path_name(path));
        double previous = 0, largest = -1e300;
        int at = 1;
        for (int n = 1; n <= longest; n++) {
            std::sort(t[n].begin(), t[n].end());
            const double m = t[n][rounds / 2];
            if (n > 1 && m - previous > largest) {
                largest = m - previous;
                at = n - 1;
            }
            previous = m;
            std::printf("%3d %6.1f%s", n, m, n % 8 == 0 ? "\n" : "  ");
        }
        std::printf("largest step %.1f ns, n = %d -> %d\n", largest, at, at + 1);
    }
}

int qnorm_main(const std::string &mode, int argc, char **argv) {
    const phi_path paths[] = {kPathAvx512, kPathAvx2, kPathNeon, kPathScalarFma, kPathScalar};
    if (mode == "qnorm-values") {
        const std::vector<double> x = read_inputs();
        const std::vector<double> q = apply_q(qnorm_block_for_this_cpu(false), x),
                                  l = apply_q(qnorm_block_for_this_cpu(true), x);
        for (std::size_t i = 0; i < x.size(); i++) std::printf("%a %a %a\n", x[i], q[i], l[i]);
    } else if (mode == "qnorm-digest") {
        const std::vector<double> x = qnorm_inputs(std::size_t(1) << 20);
        for (phi_path path : paths) {
            if (qnorm_block_for_path(path, false) == nullptr) continue;
            std::printf("%-10s ", phi_path_name(path));
            qnorm_digest_line(x, qnorm_block_for_path(path, false), qnorm_block_for_path(path, true));
        }
    } else if (mode == "qnorm-check") {
        const std::vector<double> x = qnorm_inputs(4000);
        std::printf("path: %s\n", path_name());
        const long bad = check_qnorm("qnorm", qnorm_block_for_this_cpu(false), x) +
                         check_qnorm("log_qnorm", qnorm_block_for_this_cpu(true), x);
        return bad == 0 ? 0 : 1;
    } else if (mode == "qnorm-time") {
        const std::size_t n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000000;
        const int reps = argc > 3 ? std::atoi(argv[3]) : 21;
        Deviates g{UINT64_C(20261217)};
        std::vector<double> z(n), p(n), lp(n);
        for (double &v : z) v = g.normal();
        for (std::size_t i = 0; i < n; i++) {
            p[i] = g.uniform();
            lp[i] = std::log(p[i]);
        }
        std::printf("ns per element, one thread, n = %zu, median of %d: Phi of normal deviates, "
                    "the quantile of uniform p and of log p (in brackets: the median over the "
                    "repetitions of its time over Phi's, timed in turn):\n", n, reps);
        for (phi_path path : paths) {
            const phi_block_fn phi = phi_block_for_path(path);
            if (phi == nullptr) continue;
            const pnorm_block_fn q = qnorm_block_for_path(path, false),
                                 lq = qnorm_block_for_path(path, true);
            std::vector<double> y(n);
            std::vector<std::vector<double>> ns(3), ratio(2);
            for (int r = -2; r < reps; r++) {
                const auto t0 = std::chrono::steady_clock::now();
                phi(z.data(), y.data(), static_cast<quorvel_len>(n));
                const auto t1 = std::chrono::steady_clock::now();
                apply_q(q, p);
                const auto t2 = std::chrono::steady_clock::now();
                apply_q(lq, lp);
                const auto t3 = std::chrono::steady_clock::now();
                if (r < 0) continue;  // touch the pages and warm the caches
                ns[0].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / n);
                ns[1].push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / n);
                ns[2].push_back(std::chrono::duration<double, std::nano>(t3 - t2).count() / n);
                ratio[0].push_back(ns[1].back() / ns[0].back());
                ratio[1].push_back(ns[2].back() / ns[0].back());
            }
            for (auto &v : ns) std::sort(v.begin(), v.end());
            for (auto &v : ratio) std::sort(v.begin(), v.end());
            std::printf("%-10s phi %6.2f  qnorm %6.2f (%.2fx)  log_qnorm %6.2f (%.2fx)\n",
                        phi_path_name(path), ns[0][reps / 2], ns[1][reps / 2],
                        ratio[0][reps / 2], ns[2][reps / 2], ratio[1][reps / 2]);
        }
    } else if (mode == "qnorm-short") {
        bool log_p = false, serial = false;
        for (int a = 2; a < argc; a++) {
            log_p |= std::strcmp(argv[a], "log") == 0;
            serial |= std::strcmp(argv[a], "serial") == 0;
        }
        qnorm_short(paths, log_p, serial);
    } else {
        return -1;
    }
    return 0;
}

// The density and its log of each path, as phi_block_fn, for the timings.
template <phi_path Path, bool Log>
void path_density(const double *in, double *out, quorvel_len n) {
    static const pnorm_block_fn f = dnorm_block_for_path(Path, Log);
    const double zero = 0.0, one = 1.0;
    ZSource z = {in, &zero, &one, true, false, false, true, 1.0};
    f(z, out, n);
}
const phi_block_fn density_of_path[] = {
    path_density<kPathScalar, false>, path_density<kPathScalarFma, false>,
    path_density<kPathNeon, false>, path_density<kPathAvx2, false>,
    path_density<kPathAvx512, false>};
const phi_block_fn log_density_of_path[] = {
    path_density<kPathScalar, true>, path_density<kPathScalarFma, true>,
    path_density<kPathNeon, true>, path_density<kPathAvx2, true>,
    path_density<kPathAvx512, true>};

// The exact sum of the terms, rounded, and the digest of its digits: in
// tiles of 512 into one accumulator, in tiles of tile, the tiles' sums
// combined in reverse order through their digits, and in tiles of tile
// into one accumulator (a short first tile held apart from the digits,
// then the rest); sets differs when they disagree in any digit.
double exact_total(std::vector<double> t, std::size_t tile, bool &differs,
                   std::uint64_t &digest) {
    // Terms beyond 1e300 (or not finite) are left out, so that the sum of
    // the rest stays finite and shows its bits.
    for (double &v : t) {
        if (!(std::fabs(v) <= 1e300)) v = 0;
    }
    std::vector<double> scratch(t);
    quorvel::ExactSum one;
    for (std::size_t b = 0; b < t.size(); b += 512) {
        one.add_tile(&scratch[b], static_cast<int>(std::min<std::size_t>(512, t.size() - b)));
    }
    std::vector<double> scratch_short(t);
    quorvel::ExactSum short_tiles;
    for (std::size_t b = 0; b < t.size(); b += tile) {
        short_tiles.add_tile(&scratch_short[b],
                             static_cast<int>(std::min(tile, t.size() - b)));
    }
    quorvel::ExactSum combined;
    for (std::size_t b = (t.size() - 1) / tile * tile;; b -= tile) {
        quorvel::ExactSum part;
        part.add_tile(&t[b], static_cast<int>(std::min(tile, t.size() - b)));
        part.carry();
        combined.add_digits(part.digits(), part.flags());
        if (b == 0) break;
    }
    const double s = short_tiles.round(0, 0);
    std::int64_t d1[quorvel::ExactSum::kDigits], d2[quorvel::ExactSum::kDigits];
    std::int64_t d3[quorvel::ExactSum::kDigits];
    const bool n1 = one.magnitude(d1), n2 = combined.magnitude(d2);
    const bool n3 = short_tiles.magnitude(d3);
    std::vector<double> digits;  // every bit of the exact sum, for the digest
    for (int k = 0; k < quorvel::ExactSum::kDigits; k++) {
        if (d1[k] != d2[k] || d1[k] != d3[k]) differs = true;
        digits.push_back(static_cast<double>(d1[k]));
    }
    digits.push_back(n1 ? -1.0 : 1.0);
    const double a = one.round(0, 0), c = combined.round(0, 0);
    if (n1 != n2 || n1 != n3 || bits_of(a) != bits_of(c) || bits_of(a) != bits_of(s)) {
        differs = true;
    }
    digest = fnv1a(digits);
    return a;
}

int sums_main(void) {
    const std::vector<double> x = digest_inputs();
    const phi_path paths[] = {kPathAvx512, kPathAvx2, kPathNeon, kPathScalarFma, kPathScalar};
    bool differs = false;
    for (phi_path path : paths) {
        if (phi_block_for_path(path) == nullptr) continue;
        std::uint64_t h[3];
        const double lp = exact_total(apply(log_phi_block_for_path(path), x), 37, differs, h[0]);
        const double ld =
            exact_total(apply_density(dnorm_block_for_path(path, true), x), 37, differs, h[1]);
        const double lz =
            exact_total(apply_density_z(dnorm_block_for_path(path, true), x), 37, differs, h[2]);
        std::printf("%-10s sum_log_phi %a %016" PRIx64 " sum_log_dens %a %016" PRIx64
                    " sum_log_dens_z %a %016" PRIx64 "\n",
                    phi_path_name(path), lp, h[0], ld, h[1], lz, h[2]);
    }
    // The core's entries on this path: the same digits on 1 and 3 threads.
    const double zero = 0.0, one = 1.0, two = 2.0;
    const quorvel_len n = static_cast<quorvel_len>(x.size());
    for (int f = 0; f < 2; f++) {
        quorvel::ExactSum by_one, by_three;
        for (int k : {1, 3}) {
            quorvel::ExactSum &s = k == 1 ? by_one : by_three;
            if (f == 0) {
                normal_core_sum_log_pnorm(x.data(), n, &zero, 1, &one, 1, n, true, k, nullptr, &s);
            } else {
                normal_core_sum_log_dnorm(x.data(), n, &one, 1, &two, 1, n, k, nullptr, &s);
            }
        }
        std::int64_t d1[quorvel::ExactSum::kDigits], d3[quorvel::ExactSum::kDigits];
        const bool n1 = by_one.magnitude(d1), n3 = by_three.magnitude(d3);
        if (n1 != n3 || by_one.flags() != by_three.flags() ||
            !std::equal(d1, d1 + quorvel::ExactSum::kDigits, d3)) {
            differs = true;
        }
    }
    if (differs) std::printf("the sums of one accumulator and of combined tiles differ\n");
    return differs ? 1 : 0;
}

}  // namespace

// The core's entries over 2 slices and a bit, with x and sd as long as the
// result and mean recycled (three values) or one value: the whole call, the same in
// pieces within one slice, and in place (out == x) must agree bit for bit;
// the hook must run between the slices and stop the call when it says so.
int core_check(void) {
    const quorvel_len slice = quorvel::kSliceLength, n = 2 * slice + 3 * 4001;
    std::vector<double> x(n), sd(n);
    for (quorvel_len i = 0; i < n; i++) {
        // Probabilities for the quantile, and arguments for the others, with
        // the special values spread over every slice.
        x[i] = (double) ((i * 7919) % 1000003) / 1000003.0;
        sd[i] = 0.5 + (double) (i % 7);
        if (i % 100003 == 5) x[i] = from_bits(kNaBits);
        if (i % 100019 == 9) x[i] = NAN;
        if (i % 99991 == 3) sd[i] = -1.0;
        if (i % 99989 == 4) sd[i] = 0.0;
    }
    const double mean[3] = {0.0, -1.5, 2.0};
    const double nan = from_bits(UINT64_C(0x7FF8000000000000));
    struct Counter {
        int calls, stop_at;
        static int hook(void *data) {
            Counter *c = static_cast<Counter *>(data);
            return ++c->calls == c->stop_at;
        }
    };
    typedef int (*entry)(const double *, quorvel_len, const double *, quorvel_len,
                         const double *, quorvel_len, double *, quorvel_len, bool, bool, double,
                         int, const NormalCoreHook *);
    const auto dnorm = [](const double *a, quorvel_len na, const double *m, quorvel_len nm,
                          const double *s, quorvel_len ns, double *o, quorvel_len no, bool,
                          bool lg, double nn, int t, const NormalCoreHook *h) {
        return normal_core_dnorm(a, na, m, nm, s, ns, o, no, lg, nn, t, h);
    };
    const struct {
        const char *name;
        entry fn;
    } entries[] = {{"pnorm", normal_core_pnorm}, {"dnorm", dnorm}, {"qnorm", normal_core_qnorm}};
    long bad = 0;
    for (const auto &e : entries) {
        for (int flags = 0; flags < 8; flags++) {
            const bool lower = (flags & 1) == 0, lg = (flags & 2) != 0;
            // mean recycled (three values), or one value, where the kernel
            // reads the arguments where they are.
            const quorvel_len nm = (flags & 4) ? 1 : 3;
            // The quantile takes probabilities (on the log scale, their
            // logs), with some at and beyond the ends; the others take
            // arguments over [-10, 10]. Special elements then depend on
            // their arguments, so that reading a result in place of an
            // argument shows.
            std::vector<double> in(x);
            const bool quantile = std::strcmp(e.name, "qnorm") == 0;
            for (quorvel_len i = 0; i < n; i++) {
                double &v = in[i];
                if (!quantile) {
                    v = v * 20.0 - 10.0;
                    continue;
                }
                if (i % 9973 == 1) v = 0.0;
                if (i % 9967 == 2) v = 1.0;
                if (i % 9949 == 6) v = 1.5;
                if (lg) v = -v * 30.0;
            }
            Counter counter = {0, 0};
            const NormalCoreHook hook = {Counter::hook, &counter};
            std::vector<double> whole(n), pieces(n), same(in);
            const int status = e.fn(in.data(), n, mean + 3 - nm, nm, sd.data(), n, whole.data(), n, lower,
                                    lg, nan, 1, &hook);
            // Pieces of 3 * 4001 elements at most, so that mean recycles
            // alike.
            int piece_status = 0;
            for (quorvel_len b = 0; b < n; b += 3 * 4001) {
                const quorvel_len len = std::min<quorvel_len>(3 * 4001, n - b);
                piece_status |= e.fn(in.data() + b, len, mean + 3 - nm, nm, sd.data() + b, len,
                                     pieces.data() + b, len, lower, lg, nan, 1, nullptr);
            }
            const int same_status = e.fn(same.data(), n, mean + 3 - nm, nm, sd.data(), n, same.data(), n,
                                         lower, lg, nan, 1, nullptr);
            const bool ok = std::memcmp(whole.data(), pieces.data(), n * sizeof(double)) == 0 &&
                            std::memcmp(whole.data(), same.data(), n * sizeof(double)) == 0 &&
                            status == kNormalCoreNanProduced && piece_status == status &&
                            same_status == status && counter.calls == 2;
            // A hook that stops at the first call leaves the later slices
            // unwritten.
            Counter stopper = {0, 1};
            const NormalCoreHook stop = {Counter::hook, &stopper};
            std::vector<double> part(n, 1234.5);
            const int stopped = e.fn(in.data(), n, mean + 3 - nm, nm, sd.data(), n, part.data(), n, lower,
                                     lg, nan, 1, &stop);
            const bool stop_ok =
                (stopped & kNormalCoreStopped) != 0 && stopper.calls == 1 &&
                std::memcmp(part.data(), whole.data(), slice * sizeof(double)) == 0 &&
                part[slice] == 1234.5 && part[n - 1] == 1234.5;
            std::printf("core %s lower %d log %d mean %d: %s\n", e.name, lower, lg, (int) nm,
                        ok && stop_ok ? "ok" : "FAILED");
            if (!ok || !stop_ok) bad++;
        }
    }
    return bad == 0 ? 0 : 1;
}

// The C API's scalar entries (normal_one.h) of each copy that has them,
// against the core's array entries on the same elements: every input of the
// digest (and the quantile's inputs, and their logs), with several means and
// sds among them the special ones, both tails and scales, bit for bit, and
// "NaNs produced" element by element. Prints one line per copy.
int one_check(void) {
    normal_one_set_nan(from_bits(UINT64_C(0xFFF8000000000000)));
    const double nan = from_bits(UINT64_C(0xFFF8000000000000));
    // Every 64th of the digest's inputs after its special ones and edges,
    // which come first.
    const std::vector<double> all = digest_inputs();
    std::vector<double> x(all.begin(), all.begin() + 4096);
    for (std::size_t i = 4096; i < all.size(); i += 64) x.push_back(all[i]);
    const std::vector<double> p = qnorm_inputs(std::size_t(1) << 13);
    std::vector<double> logp(p.size());
    for (std::size_t i = 0; i < p.size(); i++) logp[i] = -std::fabs(p[i]) * 37.0;
    const double means[] = {0.0, -0.0, 0.5, -3.0, HUGE_VAL, 1e300};
    const double sds[] = {1.0, 2.5, 0.0, -1.0, HUGE_VAL, 4.9e-324};
    struct Copy {
        const char *name;
        pnorm_one_fn pnorm;
        dnorm_one_fn dnorm;
        pnorm_one_fn qnorm;
    };
    std::vector<Copy> copies = {{"scalar", pnorm_one_scalar, dnorm_one_scalar, qnorm_one_scalar}};
#ifdef QUORVEL_X86_PATHS
    if (pnorm_block_for_path(kPathScalarFma, false) != nullptr) {
        copies.push_back({"scalar-fma", pnorm_one_scalar_fma, dnorm_one_scalar_fma,
                          qnorm_one_scalar_fma});
    }
#endif
    int status = 0;
    for (const Copy &c : copies) {
        long bad = 0, checked = 0;
        for (double m : means) {
            for (double sd : sds) {
                for (int fn = 0; fn < 3; fn++) {
                    for (int flags = 0; flags < 4; flags++) {
                        const bool lower = (flags & 1) == 0, lg = (flags & 2) != 0;
                        if (fn == 1 && !lower) continue;
                        const std::vector<double> &in = fn < 2 ? x : lg ? logp : p;
                        const quorvel_len n = static_cast<quorvel_len>(in.size());
                        std::vector<double> out(in.size());
                        for (quorvel_len i = 0; i < n; i += 4096) {
                            const quorvel_len len = std::min<quorvel_len>(4096, n - i);
                            // Each element's status from arrays of one.
                            for (quorvel_len j = i; j < i + len; j++) {
                                int st = 0, produced = 0;
                                if (fn == 0) {
                                    st = normal_core_pnorm(&in[j], 1, &m, 1, &sd, 1, &out[j], 1,
                                                           lower, lg, nan, 1, nullptr);
                                    const double y = c.pnorm(in[j], m, sd, lower, lg, &produced);
                                    bad += bits_of(y) != bits_of(out[j]);
                                } else if (fn == 1) {
                                    st = normal_core_dnorm(&in[j], 1, &m, 1, &sd, 1, &out[j], 1, lg,
                                                           nan, 1, nullptr);
                                    const double y = c.dnorm(in[j], m, sd, lg, &produced);
                                    bad += bits_of(y) != bits_of(out[j]);
                                } else {
                                    st = normal_core_qnorm(&in[j], 1, &m, 1, &sd, 1, &out[j], 1,
                                                           lower, lg, nan, 1, nullptr);
                                    const double y = c.qnorm(in[j], m, sd, lower, lg, &produced);
                                    bad += bits_of(y) != bits_of(out[j]);
                                }
                                bad += ((st & kNormalCoreNanProduced) != 0) != (produced != 0);
                                checked++;
                            }
                        }
                        // And the array entry over the whole input: the same
                        // bits as its elements alone.
                        std::vector<double> whole(in.size());
                        if (fn == 0) {
                            normal_core_pnorm(in.data(), n, &m, 1, &sd, 1, whole.data(), n, lower,
                                              lg, nan, 1, nullptr);
                        } else if (fn == 1) {
                            normal_core_dnorm(in.data(), n, &m, 1, &sd, 1, whole.data(), n, lg,
                                              nan, 1, nullptr);
                        } else {
                            normal_core_qnorm(in.data(), n, &m, 1, &sd, 1, whole.data(), n, lower,
                                              lg, nan, 1, nullptr);
                        }
                        bad += std::memcmp(whole.data(), out.data(), n * sizeof(double)) != 0;
                    }
                }
            }
        }
        std::printf("one %-10s %ld elements, %ld differences\n", c.name, checked, bad);
        if (bad) status = 1;
    }
    return status;
}

#include "kernel-driver-rnorm.h"

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "one-check") return one_check();
    if (mode.compare(0, 6, "rnorm-") == 0) {
        const int status = rnorm_main(mode, argc, argv);
        if (status >= 0) return status;
    }
    if (mode.compare(0, 6, "qnorm-") == 0) {
        const int status = qnorm_main(mode, argc, argv);
        if (status >= 0) return status;
    }
    if (mode == "core-check") return core_check();
    if (mode == "sums-digest") return sums_main();
    const phi_block_fn phi = phi_block_for_this_cpu();
    const phi_block_fn log_phi = log_phi_block_for_this_cpu();
    if (mode == "path") {
        std::printf("%s\n", path_name());
    } else if (mode == "values") {
        const std::vector<double> x = read_inputs();
        const std::vector<double> p = apply(phi, x), l = apply(log_phi, x);
        for (std::size_t i = 0; i < x.size(); i++) std::printf("%a %a %a\n", x[i], p[i], l[i]);
    } else if (mode == "digest") {
        const bool all = argc > 2 && std::strcmp(argv[2], "all") == 0;
        if (all && argc > 3) threads = std::max(1, std::atoi(argv[3]));
        const bool fixed = all || (argc > 2 && std::strcmp(argv[2], "fixed") == 0);
        const std::vector<double> x = fixed ? digest_inputs() : read_inputs();
        const auto line = [&x](phi_block_fn p, phi_block_fn l, pnorm_block_fn zp,
                               pnorm_block_fn zl, pnorm_block_fn d, pnorm_block_fn dl) {
            std::printf("n %zu phi %016" PRIx64 " log_phi %016" PRIx64 " z %016" PRIx64
                        " log_z %016" PRIx64 " dens %016" PRIx64 " log_dens %016" PRIx64
                        " dens_z %016" PRIx64 " log_dens_z %016" PRIx64 " dens_sd %016" PRIx64
                        " log_dens_sd %016" PRIx64 "\n",
                        x.size(), fnv1a(apply(p, x)), fnv1a(apply(l, x)), fnv1a(apply_z(zp, x)),
                        fnv1a(apply_z(zl, x)), fnv1a(apply_density(d, x)),
                        fnv1a(apply_density(dl, x)), fnv1a(apply_density_z(d, x)),
                        fnv1a(apply_density_z(dl, x)), fnv1a(apply_density_sd(d, x)),
                        fnv1a(apply_density_sd(dl, x)));
        };
        if (!all) {
            line(phi, log_phi, pnorm_block_for_this_cpu(false), pnorm_block_for_this_cpu(true),
                 dnorm_block_for_this_cpu(false), dnorm_block_for_this_cpu(true));
        }
        const phi_path paths[] = {kPathAvx512, kPathAvx2, kPathNeon, kPathScalarFma, kPathScalar};
        for (phi_path path : paths) {
            if (!all || phi_block_for_path(path) == nullptr) continue;
            std::printf("%-10s ", phi_path_name(path));
            line(phi_block_for_path(path), log_phi_block_for_path(path),
                 pnorm_block_for_path(path, false), pnorm_block_for_path(path, true),
                 dnorm_block_for_path(path, false), dnorm_block_for_path(path, true));
        }
    } else if (mode == "check") {
        const std::vector<double> x = check_inputs();
        std::printf("path: %s\n", path_name());
        long bad = check_routine("phi", phi, x) + check_routine("log_phi", log_phi, x);
        checked_density = dnorm_block_for_this_cpu(false);
        // The routine replaces the density of NaN z with R's NA or NaN.
        bad += check_routine("dens", density_block, x, false);
        checked_density = dnorm_block_for_this_cpu(true);
        bad += check_routine("log_dens", density_block, x, false);
        return bad == 0 ? 0 : 1;
    } else if (mode == "time") {
        const std::size_t n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000000;
        const int reps = argc > 3 ? std::atoi(argv[3]) : 21;
        Deviates g{UINT64_C(20261216)};
        std::vector<double> x(n);
        for (double &v : x) v = g.normal();
        const phi_path paths[] = {kPathAvx512, kPathAvx2, kPathNeon, kPathScalarFma, kPathScalar};
        std::vector<phi_path> here;
        std::vector<phi_block_fn> fs;
        for (phi_path path : paths) {
            if (phi_block_for_path(path) == nullptr) continue;
            here.push_back(path);
            fs.push_back(phi_block_for_path(path));
            fs.push_back(log_phi_block_for_path(path));
            fs.push_back(density_of_path[path]);
            fs.push_back(log_density_of_path[path]);
        }
        median_ns(fs, x, 2);  // touch the pages and warm the caches
        const std::vector<double> t = median_ns(fs, x, reps);
        std::printf("ns per element, one thread, n = %zu nearly normal deviates, median of %d:\n",
                    n, reps);
        for (std::size_t k = 0; k < here.size(); k++) {
            std::printf("%-10s phi %6.2f  log_phi %6.2f  dens %6.2f  log_dens %6.2f%s\n",
                        phi_path_name(here[k]), t[4 * k], t[4 * k + 1], t[4 * k + 2], t[4 * k + 3],
                        here[k] == phi_path_for_this_cpu() ? "  (this build's choice)" : "");
        }
    } else if (mode == "dnorm-time") {
        const std::size_t n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000000;
        const int reps = argc > 3 ? std::atoi(argv[3]) : 21;
        Deviates g{UINT64_C(20261217)};
        std::vector<double> x(n), mean(n), sd(n), y(n);
        for (double &v : x) v = g.normal();
        for (std::size_t i = 0; i < n; i++) {
            mean[i] = 0.5 * x[(i + 1) % n];
            sd[i] = 0.5 + std::fabs(x[(i + 2) % n]);
        }
        const double zero = 0.0, one = 1.0, two = 2.0;
        // The forms of call: sd 1 and mean 0; a mean per element and one sd;
        // a mean and an sd per element.
        const ZSource forms[] = {{x.data(), &zero, &one, true, false, false, true, 1.0},
                                 {x.data(), mean.data(), &two, true, true, false, false, 1.0},
                                 {x.data(), mean.data(), sd.data(), true, true, true, false, 1.0}};
        const phi_path paths[] = {kPathAvx512, kPathAvx2, kPathNeon, kPathScalarFma, kPathScalar};
        std::printf("ns per element of the density, one thread, n = %zu, median of %d: sd 1; a mean "
                    "per element and sd 2; a mean and an sd per element (log density in brackets)\n",
                    n, reps);
        for (phi_path path : paths) {
            if (phi_block_for_path(path) == nullptr) continue;
            std::vector<std::vector<double>> ns(6);
            for (int r = 0; r < reps + 1; r++) {
                for (int k = 0; k < 6; k++) {
                    const pnorm_block_fn f = dnorm_block_for_path(path, k >= 3);
                    const auto t0 = std::chrono::steady_clock::now();
                    f(forms[k % 3], y.data(), static_cast<quorvel_len>(n));
                    const auto t1 = std::chrono::steady_clock::now();
                    // The first round touches the pages and warms the caches.
                    if (r > 0) ns[k].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / n);
                }
            }
            for (auto &v : ns) std::sort(v.begin(), v.end());
            std::printf("%-10s sd 1 %6.2f (%5.2f)  mean, sd 2 %6.2f (%5.2f)  mean, sd %6.2f (%5.2f)\n",
                        phi_path_name(path), ns[0][reps / 2], ns[3][reps / 2], ns[1][reps / 2],
                        ns[4][reps / 2], ns[2][reps / 2], ns[5][reps / 2]);
        }
    } else {
        std::fprintf(stderr, "usage: kernel-driver path|values|digest [fixed|all [T]]|check|time [N] [REPS]\n");
        return 2;
    }
    return 0;
}
