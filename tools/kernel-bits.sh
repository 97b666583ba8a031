#!/usr/bin/env bash
# Builds the kernel driver (tools/kernel-driver.sh) with g++ for each width
# cap, with clang++, and for 64-bit ARM (run under qemu's user-mode
# emulation), and checks that every copy of the kernel that each build runs
# gives the same digest of Phi, log Phi, the density and its log over the
# driver's 2^20 fixed inputs, directly and with z = (q - mean) / sd formed in
# the kernel: the
# same bits on every processor and compiler. No digest is kept anywhere;
# the builds must agree with each other. The quantile, on both scales, is
# compared the same way over inputs of its own (kernel-driver qnorm-digest),
# and the exact sums of the log-likelihoods' terms (kernel-driver
# sums-digest), and the random normals of fixed keys over pieces of their
# streams (kernel-driver rnorm-digest; rnorm-check compares each copy's
# block with the scalar reference first).
# Prints one line per copy and exits
# 1 on any disagreement or failure. A missing clang++, cross compiler or
# qemu is an error unless KERNEL_BITS_OPTIONAL=1.
set -uo pipefail
cd "$(dirname "$0")/.."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
: >"$work/digests"
: >"$work/qnorm-digests"
: >"$work/sums-digests"
: >"$work/rnorm-digests"

# The builds: LABEL SIMD CXX [RUNNER [FLAGS]], one per line (FLAGS: -O2
# unless given). A missing clang++, cross compiler or qemu is reported below
# instead.
builds=(
  "g++|auto|g++|"
  # Undefined behaviour in any copy aborts this build's check. At -O1, as
  # tools/ubsan.sh builds the package: the sanitized -O2 build took 130 s of
  # CPU, half this step's compiling, and its digests must still agree.
  "g++-ubsan|auto|g++ -fsanitize=undefined -fno-sanitize-recover=all||-O1"
  "g++-avx2|avx2|g++|"
  "g++-scalar|scalar|g++|"
  # The portable form with the package's own software fused multiply-add
  # (exact_fma.h) in place of the instruction, as on a processor without it.
  "g++-own-fma|scalar|g++ -DQUORVEL_FMA_SOFTWARE|"
)

missing() {
  echo "kernel-bits.sh: $1 is not installed"
  [ "${KERNEL_BITS_OPTIONAL:-0}" = 1 ] || status=1
}

if command -v clang++ >/dev/null 2>&1; then builds+=("clang++|auto|clang++|"); else missing clang++; fi
if ! command -v aarch64-linux-gnu-g++ >/dev/null 2>&1; then
  missing aarch64-linux-gnu-g++
elif ! command -v qemu-aarch64 >/dev/null 2>&1; then
  missing qemu-aarch64
else
  builds+=("aarch64|auto|aarch64-linux-gnu-g++ -static|qemu-aarch64")
fi

# Compiling is most of the time: the builds compile side by side, as many
# at a time as there are cores (KERNEL_BITS_JOBS), each into its own log.
# The drivers work through the core's long calls in slices of 2^17 elements,
# not the package's 2^22: core-check's calls span three slices, and the
# slicing is the same code for any length, so the check takes well under a
# second a build instead of a quarter of a minute. No digest depends on it.
slice="-DQUORVEL_SLICE_LENGTH=131072"
jobs="${KERNEL_BITS_JOBS:-$(nproc 2>/dev/null || echo 2)}"
for entry in "${builds[@]}"; do
  IFS='|' read -r label simd cxx runner flags <<<"$entry"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  ( bash tools/kernel-driver.sh "$simd" "$work/driver-$label" "$cxx $slice" "${flags:--O2}" \
      >"$work/build-$label.log" 2>&1 \
      || : >"$work/build-$label.failed" ) &
done
wait

# Then each build in turn checks each element's independence of its block
# and records the digests of every copy that runs here.
for entry in "${builds[@]}"; do
  IFS='|' read -r label simd cxx runner flags <<<"$entry"
  prog="$work/driver-$label"
  if [ -e "$work/build-$label.failed" ]; then
    cat "$work/build-$label.log"; echo "$label: build failed"; status=1; continue
  fi
  if ! $runner "$prog" check >"$work/check-$label.log" 2>&1; then
    cat "$work/check-$label.log"; echo "$label: check failed"; status=1
  fi
  $runner "$prog" digest all | sed "s/^/$label /" | tee -a "$work/digests"
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "$label: digest failed"; status=1; }
  if ! $runner "$prog" qnorm-check >"$work/qnorm-check-$label.log" 2>&1; then
    cat "$work/qnorm-check-$label.log"; echo "$label: quantile check failed"; status=1
  fi
  $runner "$prog" qnorm-digest all | sed "s/^/$label /" | tee -a "$work/qnorm-digests"
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "$label: quantile digest failed"; status=1; }
  # The core's entries (slices, in place, the hook), natively only: under
  # emulation they would take minutes.
  if [ -z "$runner" ] && ! "$prog" core-check >"$work/core-check-$label.log" 2>&1; then
    cat "$work/core-check-$label.log"; echo "$label: core check failed"; status=1
  fi
  # The C API's scalar entries against the array entries, natively only.
  if [ -z "$runner" ] && ! "$prog" one-check >"$work/one-check-$label.log" 2>&1; then
    cat "$work/one-check-$label.log"; echo "$label: scalar entries' check failed"; status=1
  fi
  # The exact sums of the log-likelihoods' terms; the driver itself fails
  # when two divisions of the same terms give different digits.
  $runner "$prog" sums-digest | sed "s/^/$label /" | tee -a "$work/sums-digests"
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "$label: sums digest failed"; status=1; }
  # The random normals: each copy against the scalar reference, then the
  # digests of the streams (the driver fails when pieces split elsewhere
  # differ).
  if ! $runner "$prog" rnorm-check >"$work/rnorm-check-$label.log" 2>&1; then
    cat "$work/rnorm-check-$label.log"; echo "$label: random normals check failed"; status=1
  fi
  $runner "$prog" rnorm-digest | sed "s/^/$label /" | tee -a "$work/rnorm-digests"
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "$label: random normals digest failed"; status=1; }
done

# Whether every copy printed the same fields after its build and copy
# names, in the digest file FILE; WHAT names the digests in the message.
all_agree() {
  local distinct copies
  distinct="$(awk '{$1 = $2 = ""; print}' "$1" | sort -u | wc -l)"
  copies="$(wc -l <"$1")"
  if [ "$copies" -gt 0 ] && [ "$distinct" -eq 1 ]; then
    echo "kernel-bits.sh: the same $2 from all $copies copies"
  else
    echo "kernel-bits.sh: $distinct different $2 digests from $copies copies"
    status=1
  fi
}
all_agree "$work/digests" "bits"
all_agree "$work/qnorm-digests" "quantile bits"
all_agree "$work/sums-digests" "exact sums"
all_agree "$work/rnorm-digests" "random normals"
exit "$status"
