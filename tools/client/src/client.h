// What the client's files share: the table of quorvel's C API, looked up
// once in R_init_quorvelclient, and one call of it described as data, so
// that the same calls run on R's thread, inside an OpenMP region and on
// std::threads.
#ifndef QUORVELCLIENT_H
#define QUORVELCLIENT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <quorvel.h>

#define R_NO_REMAP
#include <Rinternals.h>

extern const quorvel_api *qv;

// The table's functions by name, as the header declares them.
enum Member {
    kPnormStd,
    kPnorm,
    kDnormStd,
    kDnorm,
    kQnormStd,
    kQnorm,
    kSumLogDnorm,
    kSumLogPnorm,
    kRnormStd,
    kRnormMs,
    // The key draws call R's generator: C_api_key_draw() on R's thread
    // alone, never in a described call.
    kRnormKeyDraw,
    kRnormKeyDrawUnbracketed,
    kMembers
};
extern const char *const kMemberNames[kMembers];
int member_index(const char *name);  // -1 for a name the client does not know

// In place: the argument copied to out first, and out given as it.
enum InPlace { kNotInPlace, kInPlaceX, kInPlaceMean, kInPlaceSd };

struct Call {
    int member;
    const double *x;
    std::ptrdiff_t n;
    const double *mean, *sd;
    std::ptrdiff_t n_mean, n_sd;
    int lower_tail, log_p;  // give_log in log_p for the density
    int in_place;           // kInPlace...: which argument out stands for
    int nthreads;
    // The random normals: the key and the stream's element of out[0]; n
    // is x's length (x itself unused).
    std::uint64_t key, start;
};

// The length of a call's result: n elements, or the one sum.
inline std::ptrdiff_t result_length(const Call &c) {
    return c.member == kSumLogDnorm || c.member == kSumLogPnorm ? 1 : c.n;
}

// Runs c into out (result_length(c) elements): the function's status. Calls nothing of
// R's, so it runs on any thread.
int run_call(const Call &c, double *out);

// The calls that a list of descriptions describes (R's thread; the list
// must outlive the calls): each a list(fn, x, mean, sd, lower, log, in_place, nthreads),
// and for the random normals key = c(hi, lo) and start.
std::vector<Call> read_calls(SEXP described);

// The number of threads of this process (Linux), -1 where it is unknown.
int count_tasks();

#endif
