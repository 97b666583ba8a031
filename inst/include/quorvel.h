/*
 * quorvel.h: quorvel's normal distribution functions for the compiled code
 * of other packages. C99 or later, or C++ (any standard R supports); it
 * compiles before or after R.h, Rinternals.h, Rmath.h and Rcpp.h, with or
 * without R_NO_REMAP and R_NO_REMAP_RMATH, and includes none of them.
 *
 * In your package's DESCRIPTION:   LinkingTo: quorvel
 *                                  Imports: quorvel
 * (Imports makes R install quorvel with your package; importFrom() in your
 * NAMESPACE is not needed: quorvel_api_init() loads quorvel itself.)
 *
 * Declare the table pointer once for all your files, in your own header:
 *
 *     // mypkg.h
 *     #include <quorvel.h>
 *     extern const quorvel_api *qv;
 *
 * and define it in one source file, where the library's init fills it:
 *
 *     // init.c
 *     #include "mypkg.h"
 *     const quorvel_api *qv;                 // the one definition
 *     void R_init_mypkg(DllInfo *dll) {
 *         ...                                // your registration
 *         qv = quorvel_api_init();           // R's thread, once
 *     }
 *
 * Then in any file that includes mypkg.h:
 *
 *     double p = qv->pnorm1(x, mu, sigma, 1, 0, &nan);    // one value
 *     qv->pnorm_std(x, n, 1, 1, out, 1);    // log Phi(x[i]) into out[i]
 *
 * Every function gives, bit for bit, what the R function of the same
 * family (fast_pnorm(), fast_dnorm(), fast_qnorm(), sum_log_dnorm(),
 * sum_log_pnorm(), combine_sums()) gives for the same arguments, on every
 * processor and for every thread count: NA and NaN apart, sd 0 or
 * negative, infinite arguments, both tails and the log scale, all as
 * stats::pnorm(), dnorm() and qnorm() give them.
 *
 * The functions are safe wherever compiled code runs. They never call R,
 * never allocate memory, never raise an R error (or longjmp), never print
 * and keep no state, so they may be called from any thread, R's or not, and
 * from many at once. With nthreads <= 1 a call runs on the calling thread
 * alone; with more, on that many OpenMP threads for long arrays (above
 * 10000 elements; shorter ones stay on the calling thread). Inside an
 * OpenMP parallel region of the caller, a call always runs on the calling
 * thread alone: it never opens a nested team. In a forked child (e.g.
 * parallel::mclapply) it also runs on one thread.
 *
 * One value or an array? The scalar entries (pnorm1, dnorm1, qnorm1) cost
 * less per call than Rmath's pnorm5(), dnorm4() and qnorm5(): use them in
 * a loop that does other work per element. Where the values of a loop can
 * be formed first (the signed linear predictors of a probit model, the
 * bounds of a truncated sampler), one array call is cheaper per element
 * from a few elements on (from 2 for Phi and the density, 3 for the
 * quantile; an array of one element runs through its scalar entry) and 6
 * to 17 times cheaper at 64. Figures per processor: bench/capi.R,
 * bench/capi-short.R and quorvel's DEVELOPMENT.md.
 *
 * Only quorvel_api_init() and the random normals' key draws
 * (rnorm_key_draw, rnorm_key_draw_unbracketed) call R, and they must be
 * called on R's thread: from your R_init_<pkg>() (never the key draws: see
 * below) or a .Call routine, never from a thread of yours.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#include <stddef.h> /* ptrdiff_t */
#include <stdint.h> /* uint64_t, the random normals' keys */

#include <R_ext/Rdynload.h> /* R_GetCCallable, for quorvel_api_init() */

/* The version of quorvel that this header comes with. QUORVEL_VERSION is
 * major * 10000 + minor * 100 + patch, for #if comparisons. */
#define QUORVEL_VERSION_MAJOR 0
#define QUORVEL_VERSION_MINOR 1
#define QUORVEL_VERSION_PATCH 0
#define QUORVEL_VERSION_STRING "0.1.0"
#define QUORVEL_VERSION 100

/* The version of the table of functions, quorvel_api, below. Functions are
 * only ever appended to the table (never removed, reordered or changed), and
 * each release that appends some raises this number by one. So a package
 * built with this header runs with any installed quorvel whose table has
 * this version or a later one; with an older one, quorvel_api_init() stops
 * with an R error that says which quorvel to install, when your package is
 * loaded. Test `QUORVEL_ABI_VERSION >= k` to use what version k added. */
#define QUORVEL_ABI_VERSION 1

/* What the array functions return. A NaN produced is where the R function
 * warns "NaNs produced" (an NA or NaN argument passed through is not one).
 * On QUORVEL_BAD_ARGUMENT (n < 0, a length of mean or sd below 1, a null
 * pointer where elements are to be read or written) nothing is written. */
#define QUORVEL_OK 0
#define QUORVEL_NAN_PRODUCED 1
#define QUORVEL_BAD_ARGUMENT (-1)

/* An exact sum that the caller owns (on its stack, in its own arrays, one
 * per thread or per chunk of its data): see the sum_ members below. Its
 * size and alignment are part of the ABI and never change; its bytes are
 * quorvel's. It holds no pointers, so it may be copied as a whole
 * (assignment, memcpy) and needs no freeing. */
#define QUORVEL_SUM_ACC_SIZE 2048
typedef struct quorvel_sum_acc {
    union {
        unsigned char bytes[QUORVEL_SUM_ACC_SIZE];
        double align_double;  /* aligned as a double and a 64-bit integer */
        long long align_long;
    } opaque;
} quorvel_sum_acc;

/* The most elements of a partial sum as the R functions' partial = TRUE
 * returns it: c(flags, first digit's index, up to 67 digits). A partial
 * is a double vector of class QUORVEL_PARTIAL_CLASS; sum_to_partial()
 * writes its elements and sum_add_partial() reads them (see below). */
#define QUORVEL_PARTIAL_MAX 69
#define QUORVEL_PARTIAL_CLASS "quorvel_partial_sum"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The arguments of the array functions, the same in every one:
 *   x, n        the n inputs x[0], ..., x[n-1] (q, x or p of the R function)
 *   mean, n_mean, sd, n_sd
 *               (location-scale forms, _ms) n_mean means and n_sd standard
 *               deviations: 1 (one value for all elements) or n (one per
 *               element); other lengths are recycled as R recycles them,
 *               element i taking mean[i % n_mean] and sd[i % n_sd].
 *   lower_tail  nonzero: P[X <= x]; 0: P[X > x]           (lower.tail)
 *   log_p       nonzero: probabilities on the log scale    (log.p)
 *   give_log    nonzero: the log of the density            (log)
 *   out         the n results. out may be x itself (in place), or mean or sd
 *               where that one has n elements; no other overlap is allowed.
 *   nthreads    the threads to use; <= 1: the calling thread alone.
 * The standard forms (_std) are those with one mean 0 and one sd 1.
 * Every array function returns QUORVEL_OK, QUORVEL_NAN_PRODUCED or
 * QUORVEL_BAD_ARGUMENT.
 *
 * The scalar entries (ending in 1) take one value with its mean and sd and
 * return the result, as the R function gives it for arguments of length 1.
 * nan_produced may be NULL; otherwise *nan_produced is set to 1 where the R
 * function would warn "NaNs produced" and left as it is elsewhere, so that
 * a loop can set it to 0 first and look at it once at the end.
 */
typedef struct quorvel_api {
    /* The installed package's QUORVEL_ABI_VERSION and version string. */
    int abi_version;
    const char *version;

    /* The distribution function Phi(x), 1 - Phi(x) or their logs:
     * fast_pnorm(x, lower.tail = lower_tail, log.p = log_p). */
    int (*pnorm_std)(const double *x, ptrdiff_t n, int lower_tail, int log_p,
                     double *out, int nthreads);
    /* fast_pnorm(x, mean, sd, lower_tail, log_p): Phi((x - mean) / sd). */
    int (*pnorm_ms)(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t n_mean,
                    const double *sd, ptrdiff_t n_sd, int lower_tail, int log_p,
                    double *out, int nthreads);

    /* The density phi(x) or its log: fast_dnorm(x, log = give_log). */
    int (*dnorm_std)(const double *x, ptrdiff_t n, int give_log, double *out,
                     int nthreads);
    /* fast_dnorm(x, mean, sd, give_log): phi((x - mean) / sd) / sd. */
    int (*dnorm_ms)(const double *x, ptrdiff_t n, const double *mean, ptrdiff_t n_mean,
                    const double *sd, ptrdiff_t n_sd, int give_log, double *out,
                    int nthreads);

    /* The quantile: the x with Phi(x) = p (lower tail) or 1 - Phi(x) = p,
     * p given as such or as log p when log_p:
     * fast_qnorm(p, lower.tail = lower_tail, log.p = log_p). */
    int (*qnorm_std)(const double *p, ptrdiff_t n, int lower_tail, int log_p,
                     double *out, int nthreads);
    /* fast_qnorm(p, mean, sd, lower_tail, log_p): mean + sd * that x. */
    int (*qnorm_ms)(const double *p, ptrdiff_t n, const double *mean, ptrdiff_t n_mean,
                    const double *sd, ptrdiff_t n_sd, int lower_tail, int log_p,
                    double *out, int nthreads);

    /* The log-likelihood sums, in one pass without an array of terms:
     * the sum over i < n of log phi((x[i] - mean) / sd) - log sd, i.e.
     * sum_log_dnorm(x, mean, sd), which is
     * sum(dnorm(x, mean, sd, log = TRUE)); and of log Phi((x[i] - mean) / sd)
     * (or of log(1 - Phi) when lower_tail is 0), i.e.
     * sum_log_pnorm(x, mean, sd, lower_tail), which is
     * sum(pnorm(x, mean, sd, lower_tail, log.p = TRUE)).
     * The terms are added exactly and the sum rounded once, so *sum is the
     * correctly rounded sum of the terms, the same bits as the R function
     * for every nthreads and processor. As R's sum() gives it: any NA term
     * gives NA, else any NaN gives NaN, else +Inf and -Inf together give
     * NaN, else an infinite term gives that infinity (a term of -Inf, e.g.
     * a density or probability 0, gives -Inf); n = 0 gives 0. A term that is
     * a NaN made from numbers (sd negative) gives QUORVEL_NAN_PRODUCED, where
     * the R function warns. On QUORVEL_BAD_ARGUMENT (sum null, or as for the
     * others) *sum is not written. No array is written; like the others,
     * they never call R or allocate. */
    int (*sum_log_dnorm_ms)(const double *x, ptrdiff_t n, const double *mean,
                            ptrdiff_t n_mean, const double *sd, ptrdiff_t n_sd,
                            double *sum, int nthreads);
    int (*sum_log_pnorm_ms)(const double *x, ptrdiff_t n, const double *mean,
                            ptrdiff_t n_mean, const double *sd, ptrdiff_t n_sd,
                            int lower_tail, double *sum, int nthreads);
    /* The standard forms of the two: mean 0 and sd 1. */
    int (*sum_log_dnorm_std)(const double *x, ptrdiff_t n, double *sum, int nthreads);
    int (*sum_log_pnorm_std)(const double *x, ptrdiff_t n, int lower_tail, double *sum,
                             int nthreads);

    /* One value: fast_pnorm(x, mean, sd, lower_tail, log_p),
     * fast_dnorm(x, mean, sd, give_log) and fast_qnorm(p, mean, sd,
     * lower_tail, log_p) of arguments of length 1, the same bits as the
     * array entries. For the standard forms pass mean 0 and sd 1. */
    double (*pnorm1)(double x, double mean, double sd, int lower_tail, int log_p,
                     int *nan_produced);
    double (*dnorm1)(double x, double mean, double sd, int give_log, int *nan_produced);
    double (*qnorm1)(double p, double mean, double sd, int lower_tail, int log_p,
                     int *nan_produced);

    /* Exact partial sums, for a caller that splits its data (over its own
     * threads, over chunks that bound its scratch memory, over calls):
     * each part is added into an accumulator (quorvel_sum_acc, owned by
     * the caller), the accumulators are merged in any order and grouping,
     * and the total is rounded once: the same bits as one sum_log_*() call
     * on all the data, and as the R functions. An accumulator is used by
     * one thread at a time; sum_round, sum_merge's from and sum_to_partial
     * only read theirs, so many threads may read one at once.
     *
     * sum_init: an empty sum (0), to be called before any other use.
     * sum_add_*: the terms of sum_log_*() with the same arguments added
     *   into acc (the same statuses; on QUORVEL_BAD_ARGUMENT, or acc null,
     *   acc is unchanged).
     * sum_merge: adds from's sum into into's (from may be into: twice it).
     * sum_round: the sum rounded once, with R's sum()'s NA, NaN and Inf
     *   rules as the sum_log_*() members give them.
     * sum_to_partial: writes the elements of the R functions' partial =
     *   TRUE vector of acc's sum to out (room for QUORVEL_PARTIAL_MAX
     *   doubles) and returns how many (2 or more). To hand it to R, on R's
     *   thread: copy them into a double vector of that length and set its
     *   class to QUORVEL_PARTIAL_CLASS; combine_sums() then takes it.
     * sum_add_partial: adds a partial sum from R (the elements of a
     *   partial = TRUE vector: REAL(p), XLENGTH(p)) into acc; returns
     *   QUORVEL_BAD_ARGUMENT, acc unchanged, where the elements are not
     *   such a vector's (combine_sums() refuses the same).
     * Every one but sum_round returns QUORVEL_OK, QUORVEL_NAN_PRODUCED or
     * QUORVEL_BAD_ARGUMENT (a null pointer); sum_round of a null acc is
     * NaN. None calls R. */
    int (*sum_init)(quorvel_sum_acc *acc);
    int (*sum_add_log_dnorm_std)(quorvel_sum_acc *acc, const double *x, ptrdiff_t n,
                                 int nthreads);
    int (*sum_add_log_dnorm_ms)(quorvel_sum_acc *acc, const double *x, ptrdiff_t n,
                                const double *mean, ptrdiff_t n_mean, const double *sd,
                                ptrdiff_t n_sd, int nthreads);
    int (*sum_add_log_pnorm_std)(quorvel_sum_acc *acc, const double *x, ptrdiff_t n,
                                 int lower_tail, int nthreads);
    int (*sum_add_log_pnorm_ms)(quorvel_sum_acc *acc, const double *x, ptrdiff_t n,
                                const double *mean, ptrdiff_t n_mean, const double *sd,
                                ptrdiff_t n_sd, int lower_tail, int nthreads);
    int (*sum_merge)(quorvel_sum_acc *into, const quorvel_sum_acc *from);
    double (*sum_round)(const quorvel_sum_acc *acc);
    int (*sum_to_partial)(const quorvel_sum_acc *acc, double *out);
    int (*sum_add_partial)(quorvel_sum_acc *acc, const double *partial, ptrdiff_t len);

    /* The random normals: element start + i of a key's stream, scaled by
     * mean[i % n_mean] and sd[i % n_sd], into out[i] for 0 <= i < n, bit for
     * bit fast_rnorm(n, mean, sd, key = k, start = start) for the quorvel_key
     * k = c(hi, lo) with key = hi * 2^32 + lo, i.e.
     * ((uint64_t) hi << 32) | lo. The stream is Philox4x32-10 turned into
     * normals by quorvel's own quantile: element j depends on the key and j
     * alone, so pieces computed anywhere (threads of yours, other processes,
     * other machines) are the numbers of one call, on every processor and
     * for every nthreads.
     *   key     any 64-bit number; draw one with rnorm_key_draw() below, or
     *           take it from the user (as quorvel's R functions do).
     *   start   the stream's element for out[0]; start + n <= 2^53 (else
     *           QUORVEL_BAD_ARGUMENT), so that every index is a double too.
     *   nthreads  as everywhere: <= 1 the calling thread alone; they never
     *           call R, so any thread may call them, many at once.
     * stats::rnorm's rules apply per element, in its order: a mean that is
     * NaN or NA, or an sd that is NaN, NA, negative or infinite, gives R's
     * NaN and QUORVEL_NAN_PRODUCED (where the R function warns "NAs
     * produced"); then an sd of 0 or an infinite mean gives the mean; else
     * mean + sd * z, the product and the sum each rounded (no fused
     * multiply-add). An empty mean or sd (n_mean or n_sd below 1, where the R
     * function gives NA) is QUORVEL_BAD_ARGUMENT here, with nothing written;
     * so are n < 0 and a null pointer with n > 0. out may be mean or sd
     * where that one has n elements (in place), as for the others. A zero
     * is +0. No element
     * is infinite for a finite mean and sd unless mean + sd * z overflows:
     * |z| <= 9.1553 (the quantile of 2^-65).
     * Both are in version 1 (added before the first release). */
    int (*rnorm_std)(uint64_t key, uint64_t start, ptrdiff_t n, double *out, int nthreads);
    int (*rnorm_ms)(uint64_t key, uint64_t start, ptrdiff_t n, const double *mean,
                    ptrdiff_t n_mean, const double *sd, ptrdiff_t n_sd, double *out,
                    int nthreads);

    /* A key drawn from R's generator exactly as fast_rnorm() draws one when
     * it is given none: four draws floor(65536 * unif_rand()), the first the
     * key's highest 16 bits (the same under every RNGkind() and
     * sample.kind), so that after the same set.seed() your package's key is
     * the key of quorvel's R function. They call R: only on R's thread, in
     * a .Call routine, and never in R_init_<pkg>() (loading a package must
     * not advance R's generator); R may raise an error from them (e.g. a
     * broken .Random.seed).
     * rnorm_key_draw brackets its draws with GetRNGstate() and
     * PutRNGstate(): call it outside any such pair of yours (inside one,
     * its GetRNGstate() would reload the state that your draws since your
     * own GetRNGstate() have advanced but not yet saved, and draws would
     * repeat). rnorm_key_draw_unbracketed
     * draws alone, for code already between its own GetRNGstate() and
     * PutRNGstate().
     * Both are in version 1 (added before the first release). */
    uint64_t (*rnorm_key_draw)(void);
    uint64_t (*rnorm_key_draw_unbracketed)(void);

    /* Every member above is in version 1 (renamed and added before the
     * first release: no table without them was ever released). Members
     * added later are appended here, each with the QUORVEL_ABI_VERSION
     * that added it. */
} quorvel_api;

/* The R entry points that quorvel_api_init() calls, as R declares them
 * (struct SEXPREC * is R's SEXP), so that this header needs none of R's
 * headers that define macros. */
struct SEXPREC;
struct SEXPREC *R_FindNamespace(struct SEXPREC *info);
struct SEXPREC *Rf_mkString(const char *s);
struct SEXPREC *Rf_protect(struct SEXPREC *s);
void Rf_unprotect(int n);

/* quorvel's table of functions, looked up once. Call it on R's thread (from
 * R_init_<pkg>) and keep the pointer: the table lives as long as the R
 * session. It loads quorvel's namespace first when it is not loaded yet
 * (as loadNamespace("quorvel") would), so it works whatever the user
 * loaded before and whether or not your NAMESPACE imports from quorvel.
 * When the installed quorvel is older than this header's table, the
 * installed package stops with an R error that names both versions (your
 * package then fails to load); it never returns a table without the
 * functions you were built with. */
typedef const quorvel_api *(*quorvel_api_getter)(int abi_version, const char *version);

static inline const quorvel_api *quorvel_api_init(void) {
    /* Loads the namespace (an R error if quorvel cannot be loaded), which
     * registers the table's getter. */
    (void) R_FindNamespace(Rf_protect(Rf_mkString("quorvel")));
    Rf_unprotect(1);
    /* Through void (*)(void), which compilers accept as a cast between any
     * two function types without a warning (-Wcast-function-type). */
    quorvel_api_getter get =
        (quorvel_api_getter) (void (*)(void)) R_GetCCallable("quorvel", "quorvel_api");
    return get(QUORVEL_ABI_VERSION, QUORVEL_VERSION_STRING);
}

#ifdef __cplusplus
}
#endif

#endif
