# How the wrappers of the normal family (fast_dnorm(), fast_pnorm(),
# fast_qnorm()) pass n_threads: as given, or, when it was left out, R's
# missing argument, written `quote(expr = )` in the call itself:
#
#   .Call(C_routine, x, mean, sd, <flags>,
#         if (missing(n_threads)) quote(expr = ) else n_threads)
#
# The routine (src/r_args.cpp) then does what the default would: results
# of at most serial_max_length elements run on one thread without the
# default being looked at (reading an option costs a fifth of a short call),
# longer ones call default_team(); a given count that is not a single whole
# number >= 1 is refused there, with an error that names the user's call. The
# checks are compiled code, so that a short call costs little more than
# stats' own: an R helper called from each wrapper cost more than the work
# of a vector of a thousand elements.
NULL
