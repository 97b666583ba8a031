// Whether this process is a fork of the one that loaded the library.
#ifndef QUORVEL_FORK_GUARD_H
#define QUORVEL_FORK_GUARD_H

// Called once when the library is loaded.
void fork_guard_install();

// True in a child made by fork() after the library was loaded. The OpenMP
// runtime's thread pool does not survive a fork, so a parallel region opened
// in such a child can wait forever for threads that only the parent has.
bool in_forked_child();

#endif
