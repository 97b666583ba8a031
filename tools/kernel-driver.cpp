// A standalone driver for the block routines of src/phi_block.h, without R's
// interpreter: for checking their bits and accuracy and timing them alone.
// Build it with tools/kernel-driver.sh, which compiles the package's kernel
// sources with the flags of one build (yes, avx2, sse2 or no).
//
//   kernel-driver path            which block routines this build runs here
//   kernel-driver values < FILE   one line per input double: x, Phi(x) and
//                                 log(Phi(x)), as hexadecimal doubles (%a)
//   kernel-driver digest < FILE   a 64-bit FNV-1a digest of the bits of Phi
//                                 and of log Phi over the inputs, and their
//                                 count; the same digest on two builds means
//                                 the same results bit for bit
//   kernel-driver digest fixed    the same over the fixed inputs of check
//   kernel-driver check           each element's bits alone, in any block,
//                                 at any offset, in place or not; NaN
//                                 payloads; exits 1 on a difference
//   kernel-driver time [N] [REPS] ns per element of Phi and log Phi on N
//                                 normal deviates, one thread, median of REPS
//
// Inputs are whitespace-separated numbers as strtod reads them (decimal,
// hexadecimal, inf, nan), and NA for R's NA.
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

#include "phi_block.h"

namespace {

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

const char *path_name(void) {
#ifdef QUORVEL_HAVE_LIBMVEC
    if (QUORVEL_LIBMVEC_MAX_LANES >= 8 && __builtin_cpu_supports("avx512f")) {
        return "avx512 (the package's own erfc)";
    }
    if (QUORVEL_LIBMVEC_MAX_LANES >= 4 && __builtin_cpu_supports("avx2")) {
        return "avx2 (glibc's vector erfc)";
    }
    return "sse2 (glibc's vector erfc)";
#else
    return "scalar (the standard erfc, log and log1p)";
#endif
}

std::vector<double> apply(phi_block_fn f, const std::vector<double> &x) {
    std::vector<double> y(x.size());
    f(x.data(), y.data(), static_cast<R_xlen_t>(x.size()));
    return y;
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

// A fixed generator, so that every build and run sees the same deviates.
struct Deviates {
    std::uint64_t state;
    double uniform(void) {  // in (0, 1)
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (static_cast<double>(state >> 11) + 0.5) * 0x1p-53;
    }
    double normal(void) {
        return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    }
};

// The fixed inputs: normal deviates, wide and far values, the special values
// and NaNs with payloads (R's NA among them), shuffled.
std::vector<double> check_inputs(void) {
    Deviates g{UINT64_C(0x9E3779B97F4A7C15)};
    std::vector<double> x;
    for (int i = 0; i < 300; i++) x.push_back(g.normal());
    for (int i = 0; i < 200; i++) x.push_back(80 * g.uniform() - 45);
    for (int i = 0; i < 40; i++) x.push_back(-std::exp(700 * g.uniform()));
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

// Counts the elements of f over x whose bits differ from f of that element
// alone, over every start and many lengths, in place and not.
long check_routine(const char *name, phi_block_fn f, const std::vector<double> &x) {
    std::vector<double> alone(x.size());
    for (std::size_t i = 0; i < x.size(); i++) f(&x[i], &alone[i], 1);
    long bad = 0;
    for (std::size_t i = 0; i < x.size(); i++) {
        if (std::isnan(x[i]) && bits_of(alone[i]) != bits_of(x[i])) {
            std::printf("%s: NaN %016" PRIx64 " comes out as %016" PRIx64 "\n", name,
                        bits_of(x[i]), bits_of(alone[i]));
            bad++;
        }
    }
    const std::size_t lengths[] = {1, 2, 3, 5, 7, 8, 9, 15, 31, 32, 33, 63, 65, 100};
    for (std::size_t from = 0; from < 40; from++) {
        for (std::size_t len : lengths) {
            if (from + len > x.size()) continue;
            std::vector<double> out(len), in_place(x.begin() + from, x.begin() + from + len);
            f(&x[from], out.data(), static_cast<R_xlen_t>(len));
            f(in_place.data(), in_place.data(), static_cast<R_xlen_t>(len));
            for (std::size_t j = 0; j < len; j++) {
                const std::uint64_t want = bits_of(alone[from + j]);
                if (bits_of(out[j]) != want || bits_of(in_place[j]) != want) bad++;
            }
        }
    }
    std::vector<double> all = x;
    f(all.data(), all.data(), static_cast<R_xlen_t>(all.size()));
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
            fs[k](x.data(), y.data(), static_cast<R_xlen_t>(x.size()));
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

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const phi_block_fn phi = phi_block_for_this_cpu();
    const phi_block_fn log_phi = log_phi_block_for_this_cpu();
    if (mode == "path") {
        std::printf("%s\n", path_name());
    } else if (mode == "values") {
        const std::vector<double> x = read_inputs();
        const std::vector<double> p = apply(phi, x), l = apply(log_phi, x);
        for (std::size_t i = 0; i < x.size(); i++) std::printf("%a %a %a\n", x[i], p[i], l[i]);
    } else if (mode == "digest") {
        const bool fixed = argc > 2 && std::strcmp(argv[2], "fixed") == 0;
        const std::vector<double> x = fixed ? check_inputs() : read_inputs();
        std::printf("n %zu phi %016" PRIx64 " log_phi %016" PRIx64 "\n", x.size(),
                    fnv1a(apply(phi, x)), fnv1a(apply(log_phi, x)));
    } else if (mode == "check") {
        const std::vector<double> x = check_inputs();
        std::printf("path: %s\n", path_name());
        const long bad = check_routine("phi", phi, x) + check_routine("log_phi", log_phi, x);
        return bad == 0 ? 0 : 1;
    } else if (mode == "time") {
        const std::size_t n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000000;
        const int reps = argc > 3 ? std::atoi(argv[3]) : 21;
        Deviates g{UINT64_C(20261216)};
        std::vector<double> x(n);
        for (double &v : x) v = g.normal();
        median_ns({phi, log_phi}, x, 2);  // touch the pages and warm the caches
        const std::vector<double> t = median_ns({phi, log_phi}, x, reps);
        std::printf("%-42s phi %6.2f ns  log_phi %6.2f ns per element (n = %zu, median of %d)\n",
                    path_name(), t[0], t[1], n, reps);
    } else {
        std::fprintf(stderr, "usage: kernel-driver path|values|digest [fixed]|check|time [N] [REPS]\n");
        return 2;
    }
    return 0;
}
