// Marks forked children so that they compute on the calling thread alone.
//
// pthread_atfork() ties the handler to this library (through __dso_handle),
// and glibc drops it when the library is unloaded, so a fork after
// library.dynam.unload() never jumps into unmapped code.
#include "fork_guard.h"

#include <csignal>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace {

// Written only by the child handler, which runs in the single thread of a
// new child; read by the thread that calls into the library.
volatile std::sig_atomic_t forked_child = 0;

void mark_forked_child() { forked_child = 1; }

}  // namespace

void fork_guard_install() {
#if !defined(_WIN32)
    // Failure (ENOMEM) leaves children unguarded; there is no way to report
    // it from here, and the parent's results are unaffected.
    pthread_atfork(nullptr, nullptr, mark_forked_child);
#endif
}

bool in_forked_child() { return forked_child != 0; }
