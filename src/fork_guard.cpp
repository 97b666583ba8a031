// Marks forked children so that they compute on the calling thread alone.
//
// Registered only with glibc, whose pthread_atfork() ties the handler to this
// library (through __dso_handle) and drops it when the library is unloaded,
// so a fork after library.dynam.unload() never jumps into unmapped code.
// Without OpenMP every call runs on one thread anyway.
#include "fork_guard.h"

#include <csignal>

#if defined(_OPENMP) && defined(__GLIBC__)
#define QUORVEL_GUARD_FORKS 1
#include <pthread.h>
#endif

namespace {

// Written only by the child handler, which runs in the single thread of a
// new child; read by the thread that calls into the library.
volatile std::sig_atomic_t forked_child = 0;

#ifdef QUORVEL_GUARD_FORKS
void mark_forked_child() { forked_child = 1; }
#endif

}  // namespace

void fork_guard_install() {
#ifdef QUORVEL_GUARD_FORKS
    // Failure (ENOMEM) leaves children unguarded; there is no way to report
    // it from here, and the parent's results are unaffected.
    pthread_atfork(nullptr, nullptr, mark_forked_child);
#endif
}

bool in_forked_child() { return forked_child != 0; }
