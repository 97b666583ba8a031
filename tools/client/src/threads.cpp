// The same calls inside the client's own OpenMP parallel region and on
// std::threads of its own. Each thread runs every call into buffers of its
// own (allocated by R beforehand); meanwhile a sampler thread counts the
// process's threads, so that a team opened by quorvel shows up while it
// lives. The client allows nested teams during its region
// (max-active-levels), so a nested region in quorvel would get threads.
#include <atomic>
#include <chrono>
#include <thread>

#include <dlfcn.h>

#include <cstdlib>

#include "client.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// Counts the process's threads every 200 us until stopped; the largest
// count seen.
struct Sampler {
    std::atomic<bool> stop{false};
    std::atomic<int> most{-1};
    std::thread t;
    void start() {
        t = std::thread([this] {
            do {
                const int k = count_tasks();
                if (k > most.load()) most.store(k);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            } while (!stop.load());
        });
    }
    int finish() {
        stop.store(true);
        t.join();
        return most.load();
    }
};

// Per thread a list of results, and the statuses as a matrix (call x
// thread), from buffers laid out on R's thread.
struct Results {
    SEXP outs, status;
    int *st;  // status's data, written by the threads
    std::vector<std::vector<double *>> buf;
    Results(const std::vector<Call> &calls, int threads) : buf(threads) {
        const int k = (int) calls.size();
        outs = Rf_protect(Rf_allocVector(VECSXP, threads));
        status = Rf_protect(Rf_allocMatrix(INTSXP, k, threads));
        st = INTEGER(status);
        for (int t = 0; t < threads; t++) {
            SEXP one = Rf_allocVector(VECSXP, k);
            SET_VECTOR_ELT(outs, t, one);
            for (int i = 0; i < k; i++) {
                SET_VECTOR_ELT(one, i, Rf_allocVector(REALSXP, result_length(calls[i])));
                buf[t].push_back(REAL(VECTOR_ELT(one, i)));
            }
        }
    }
    void run(const std::vector<Call> &calls, int t) {
        for (size_t i = 0; i < calls.size(); i++) {
            st[i + t * calls.size()] = run_call(calls[i], buf[t][i]);
        }
    }
    SEXP finish(int before, int most) {
        SEXP res = Rf_protect(Rf_allocVector(VECSXP, 4));
        SET_VECTOR_ELT(res, 0, outs);
        SET_VECTOR_ELT(res, 1, status);
        SET_VECTOR_ELT(res, 2, Rf_ScalarInteger(before));
        SET_VECTOR_ELT(res, 3, Rf_ScalarInteger(most));
        SEXP names = Rf_protect(Rf_allocVector(STRSXP, 4));
        const char *nm[] = {"out", "status", "tasks_before", "tasks_most"};
        for (int i = 0; i < 4; i++) SET_STRING_ELT(names, i, Rf_mkChar(nm[i]));
        Rf_setAttrib(res, R_NamesSymbol, names);
        Rf_unprotect(4);
        return res;
    }
};

}  // namespace

// Every call on each thread of a team of `team` that the client opens.
// tasks_before counts the process's threads with the client's team already
// made (an empty region of the same size first), tasks_most the most seen
// while the calls ran.
extern "C" SEXP C_api_run_omp(SEXP described, SEXP team_) {
    const std::vector<Call> calls = read_calls(described);
    const int team = Rf_asInteger(team_);
    Results r(calls, team);
#ifdef _OPENMP
    const int levels = omp_get_max_active_levels();
    omp_set_max_active_levels(4);
    Sampler s;
    s.start();
    std::atomic<int> started{0};
#pragma omp parallel num_threads(team)
    started++;
    const int before = count_tasks();
#pragma omp parallel num_threads(team)
    {
        const int t = omp_get_thread_num();
        if (omp_get_num_threads() == team) r.run(calls, t);
    }
    const int most = s.finish();
    omp_set_max_active_levels(levels);
#else
    const int before = -1, most = -1;
    for (int t = 0; t < team; t++) r.run(calls, t);
#endif
    return r.finish(before, most);
}

// Every call on each of `threads` std::threads. tasks_before counts the
// process's threads with these already started (each waits for the word to
// go), tasks_most the most seen while the calls ran.
extern "C" SEXP C_api_run_threads(SEXP described, SEXP threads_) {
    const std::vector<Call> calls = read_calls(described);
    const int threads = Rf_asInteger(threads_);
    Results r(calls, threads);
    Sampler s;
    s.start();
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([&, t] {
            ready++;
            while (!go.load()) std::this_thread::yield();
            r.run(calls, t);
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    const int before = count_tasks();
    go.store(true);
    for (auto &t : pool) t.join();
    const int most = s.finish();
    return r.finish(before, most);
}

// Allocations on the calling thread while the calls run, as counted by an
// allocation counter preloaded into the process (test-memory.R builds it:
// malloc and its kin, counted per thread), and those of one malloc of the
// client's own, which must be seen; NA without a counter.
extern "C" SEXP C_api_allocations(SEXP described) {
    typedef long (*count_fn)(void);
    const count_fn count =
        (count_fn) (void (*)(void)) dlsym(RTLD_DEFAULT, "alloc_counter_thread_count");
    if (count == nullptr) return Rf_ScalarInteger(NA_INTEGER);
    const std::vector<Call> calls = read_calls(described);
    std::vector<std::vector<double>> outs;
    for (const Call &c : calls) outs.emplace_back(result_length(c) > 0 ? result_length(c) : 1);
    const long before = count();
    for (size_t i = 0; i < calls.size(); i++) run_call(calls[i], outs[i].data());
    const long after = count();
    // The counter at work: one allocation of the client's own is seen.
    void *volatile probe = std::malloc(64);
    std::free(probe);
    const long control = count() - after;
    SEXP res = Rf_protect(Rf_allocVector(INTSXP, 2));
    INTEGER(res)[0] = (int) (after - before);
    INTEGER(res)[1] = (int) control;
    Rf_unprotect(1);
    return res;
}
