#!/usr/bin/env bash
# The Windows build, checked on Linux with mingw-w64's cross compiler
# (x86_64-w64-mingw32-g++-posix, as R's toolchain: GCC and binutils) and
# wine:
# 1. configure.win, run against a stand-in for Windows R that reports R's
#    Windows compiler flags, must switch the vector paths on; its flags are
#    the build's flags below.
# 2. Safety: code with aligned vector moves to and from the stack (what GCC
#    emits when it spills a 32- or 64-byte register), assembled with the
#    build's flags, must come out with none left: Windows keeps the stack
#    aligned to 16 bytes only, so they may fault. Fails if the option that
#    rewrites them (-Wa,-muse-unaligned-vector-move) goes missing.
# 3. Bits: tools/kernel-driver.cpp built with the build's flags and run
#    under wine must print exactly what the Linux build prints (every
#    digest of every path that runs here: each path called in turn, the
#    portable form included), with each block split over 2, 3 and 5 OpenMP
#    threads too, and again with the package's own fused multiply-add in
#    the portable form in place of the processor's instruction. The
#    quantile's digests and the random normals' (kernel-driver rnorm-digest,
#    on 1 and 3 threads) likewise, and the exact sums' (sums-digest).
# 4. That fused multiply-add against the instruction (tools/fma-check.cpp),
#    natively (also with its product in 32-bit halves) and under wine.
# 5. The package: every src/*.cpp compiled for Windows against R's headers
#    and linked as a DLL, with an import library for the R symbols it uses
#    (each must be declared in R's headers).
# 6. Speed, printed, not judged: ns per element of each path, Linux and
#    wine in turn, three rounds, and the ratio for the widest path.
# Exits 1 on any failure. Needs g++-mingw-w64-x86-64 and wine (.ci/run
# installs them); missing tools are an error unless WINDOWS_CHECK_OPTIONAL=1.
set -uo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

work="$(mktemp -d)"
status=0
fail() { echo "windows-check.sh: FAIL: $*"; status=1; }
step() { echo; echo "--- $*"; }

cxx=x86_64-w64-mingw32-g++-posix
objdump=x86_64-w64-mingw32-objdump
dlltool=x86_64-w64-mingw32-dlltool
wine="$(command -v wine64 || command -v wine || true)"
for tool in "$cxx" "$objdump" "$dlltool" "$wine"; do
  if [ -z "$tool" ] || ! command -v "$tool" >/dev/null 2>&1; then
    echo "windows-check.sh: ${tool:-wine} is not installed"
    rm -rf "$work"
    [ "${WINDOWS_CHECK_OPTIONAL:-0}" = 1 ] && exit 0
    exit 1
  fi
done

# wine in a prefix of its own, without a display or its debug messages.
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  WINEPREFIX="$work/wine" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# Windows programs end their lines with CR LF.
run_wine() { "$wine" "$@" 2>"$work/wine.err" | tr -d '\r'; }

step "configure.win with R's Windows compiler flags"
# R's flags for C++17 on 64-bit Windows (etc/x64/Makeconf of R 4.3).
win_cxxflags="-O2 -Wall -mfpmath=sse -msse2 -mstackrealign"
mkdir -p "$work/R/bin" "$work/pkg/src"
cat >"$work/R/bin/R" <<EOF
#!/bin/sh
case "\$3" in
  CXX17) echo "$cxx" ;;
  CXX17STD) echo "-std=gnu++17" ;;
  CXX17FLAGS) echo "$win_cxxflags" ;;
esac
EOF
chmod +x "$work/R/bin/R"
cp configure.win "$work/pkg/"
cp src/Makevars.win.in "$work/pkg/src/"
(cd "$work/pkg" && R_HOME="$work/R" R_ARCH_BIN="" sh ./configure.win) || fail "configure.win failed"
makevar() {
  sed -n "s/^$1 *= *//p" "$work/pkg/src/Makevars.win" | sed 's/\$(SHLIB_OPENMP_CXXFLAGS)/-fopenmp/g'
}
pkg_flags="$(makevar PKG_CPPFLAGS) $(makevar PKG_CXXFLAGS)"
flags="$win_cxxflags $pkg_flags"
echo "the build's flags: $flags"
case "$pkg_flags" in
  *QUORVEL_UNALIGNED_VECTOR_MOVES*) ;;
  *) fail "configure.win left the vector paths out" ;;
esac

step "Safety: no aligned vector move left with the build's flags"
cat >"$work/spills.cpp" <<'EOF'
// What GCC emits when it spills and reloads vector registers.
__asm__(".text\n"
        "spills:\n"
        "  vmovapd %ymm0, 32(%rsp)\n  vmovapd 32(%rsp), %ymm1\n"
        "  vmovaps %ymm2, 64(%rsp)\n  vmovdqa %ymm3, 96(%rsp)\n"
        "  vmovapd %zmm4, 128(%rsp)\n  vmovaps %zmm5, 192(%rsp)\n"
        "  vmovdqa64 %zmm6, 256(%rsp)\n  vmovdqa32 320(%rsp), %zmm7\n"
        "  vmovapd %xmm8, 16(%rsp)\n  movaps %xmm9, 48(%rsp)\n"
        "  ret\n");
EOF
aligned='\b(v?movap[sd]|v?movdqa(32|64)?)\b'
if $cxx -std=gnu++17 $flags -c "$work/spills.cpp" -o "$work/spills.o" 2>"$work/spills.log"; then
  left="$($objdump -d "$work/spills.o" | grep -cE "$aligned")"
  moves="$($objdump -d "$work/spills.o" | grep -cE '\bv?mov(up[sd]|dqu(32|64)?)\b')"
  echo "$moves of 10 aligned moves came out unaligned, $left left aligned"
  [ "$left" -eq 0 ] && [ "$moves" -eq 10 ] || fail "aligned vector moves survive the build's flags"
else
  cat "$work/spills.log"; fail "the spill probe did not assemble"
fi

step "Bits: the Windows kernel under wine against the Linux kernel"
linux="$work/kernel-linux"
win="$work/kernel-win.exe"
soft="$work/kernel-win-soft-fma.exe"
# The three builds at once (two cores is the common case).
bash tools/kernel-driver.sh auto "$linux" >"$work/build-linux.log" 2>&1 &
linux_build=$!
bash tools/kernel-driver.sh auto "$win" "$cxx" "$flags -static" >"$work/build-win.log" 2>&1 &
win_build=$!
bash tools/kernel-driver.sh auto "$soft" "$cxx" "$flags -static -DQUORVEL_FMA_SOFTWARE" \
  >"$work/build-soft.log" 2>&1 &
soft_build=$!
wait "$linux_build" || { cat "$work/build-linux.log"; fail "the Linux kernel driver did not build"; }
wait "$win_build" || { cat "$work/build-win.log"; fail "the Windows kernel driver did not build"; }
wait "$soft_build" || { cat "$work/build-soft.log"; fail "the Windows kernel driver did not build"; }
"$linux" digest all >"$work/linux.txt" || fail "the Linux kernel driver failed"
sed 's/^/linux   /' "$work/linux.txt"
paths="$(wc -l <"$work/linux.txt")"
[ "$(awk '{$1 = ""; print}' "$work/linux.txt" | sort -u | wc -l)" -eq 1 ] \
  || fail "the Linux paths disagree with each other"
"$linux" qnorm-digest all >"$work/linux-qnorm.txt" || fail "the Linux quantile digests failed"
sed 's/^/linux   /' "$work/linux-qnorm.txt"
"$linux" rnorm-digest >"$work/linux-rnorm.txt" || fail "the Linux random normals' digests failed"
sed 's/^/linux   /' "$work/linux-rnorm.txt"
"$linux" sums-digest >"$work/linux-sums.txt" || fail "the Linux exact sums' digests failed"
sed 's/^/linux   /' "$work/linux-sums.txt"
run_wine "$win" check >"$work/check.txt" || { cat "$work/check.txt" "$work/wine.err"; fail "check under wine"; }
run_wine "$win" qnorm-check >"$work/qcheck.txt" \
  || { cat "$work/qcheck.txt" "$work/wine.err"; fail "quantile check under wine"; }
run_wine "$win" rnorm-check >"$work/rcheck.txt" \
  || { cat "$work/rcheck.txt" "$work/wine.err"; fail "random normals check under wine"; }
compare() {  # LABEL EXPECTED PROGRAM ARGS...: its digests must be the Linux ones
  local label="$1" expected="$2"; shift 2
  run_wine "$@" >"$work/$label.txt" || { cat "$work/wine.err"; fail "$label failed under wine"; }
  if cmp -s "$expected" "$work/$label.txt"; then
    echo "$label: the Linux digests on all $paths paths"
  else
    sed "s/^/$label   /" "$work/$label.txt"; fail "$label: other digests than Linux"
  fi
}
compare windows "$work/linux.txt" "$win" digest all
for t in 2 3 5; do compare "windows-$t-threads" "$work/linux.txt" "$win" digest all "$t"; done
compare windows-own-fma "$work/linux.txt" "$soft" digest all
compare windows-quantile "$work/linux-qnorm.txt" "$win" qnorm-digest all
compare windows-own-fma-quantile "$work/linux-qnorm.txt" "$soft" qnorm-digest all
compare windows-rnorm "$work/linux-rnorm.txt" "$win" rnorm-digest
compare windows-rnorm-3-threads "$work/linux-rnorm.txt" "$win" rnorm-digest 3
compare windows-own-fma-rnorm "$work/linux-rnorm.txt" "$soft" rnorm-digest
# The exact sums: the standard log density's are split in the vector
# registers with GCC's inline assembly, MinGW's included.
compare windows-sums "$work/linux-sums.txt" "$win" sums-digest

step "The package's fused multiply-add against the instruction"
g++ -std=gnu++17 -O2 -ffp-contract=off -Isrc -o "$work/fma-check" tools/fma-check.cpp \
  && "$work/fma-check" 4 || fail "fma-check (Linux)"
# With the product in 32-bit halves, as on 32-bit platforms.
g++ -std=gnu++17 -O2 -ffp-contract=off -DQUORVEL_FMA_NO_INT128 -Isrc -o "$work/fma-check-32" \
  tools/fma-check.cpp && "$work/fma-check-32" 1 | sed 's/^/32-bit product: /' \
  && [ "${PIPESTATUS[0]}" -eq 0 ] || fail "fma-check (32-bit product)"
$cxx -std=gnu++17 $flags -static -Isrc -o "$work/fma-check.exe" tools/fma-check.cpp \
  && run_wine "$work/fma-check.exe" 2 | sed 's/^/wine: /' && [ "${PIPESTATUS[0]}" -eq 0 ] \
  || fail "fma-check (wine)"

step "The package: every src/*.cpp compiled for Windows and linked as a DLL"
r_include="$(R CMD config --cppflags 2>/dev/null)"
[ -n "$r_include" ] || r_include="-I$(R RHOME)/include"
mkdir -p "$work/dll"
# Two at a time; each leaves its messages in OBJ.log and, if it failed,
# OBJ.failed.
export cxx flags r_include work
printf '%s\n' src/*.cpp | xargs -P 2 -n 1 sh -c '
  obj="$work/dll/$(basename "$1" .cpp).o"
  $cxx -std=gnu++17 $flags -DNDEBUG $r_include -Isrc -c "$1" -o "$obj" 2>"$obj.log" \
    || : >"$obj.failed"' sh
objects=()
for src in src/*.cpp; do
  obj="$work/dll/$(basename "$src" .cpp).o"
  if [ -e "$obj.failed" ] || [ ! -e "$obj" ]; then
    cat "$obj.log"; fail "$src does not compile for Windows"
  else
    [ -s "$obj.log" ] && { cat "$obj.log"; fail "warnings compiling $src"; }
    objects+=("$obj")
  fi
done
echo "${#objects[@]} sources compiled"
link() { $cxx -shared -s -static-libgcc -fopenmp -o "$work/dll/quorvel.dll" "${objects[@]}" "$@"; }
# The first link lists the symbols that only R.dll can provide.
link >"$work/dll/link1.log" 2>&1
grep -o "undefined reference to \`[^']*'" "$work/dll/link1.log" | sed "s/.*\`//; s/'$//" | sort -u \
  >"$work/dll/r-symbols"
{
  echo "LIBRARY R.dll"
  echo "EXPORTS"
  while read -r sym; do
    name="${sym#__imp_}"
    grep -rqw -- "$name" "${r_include#-I}" || fail "$name is not declared in R's headers"
    if [ "$name" != "$sym" ]; then echo "  $name DATA"; else echo "  $name"; fi
  done <"$work/dll/r-symbols"
} >"$work/dll/R.def"
echo "$(wc -l <"$work/dll/r-symbols") symbols from R.dll: $(tr '\n' ' ' <"$work/dll/r-symbols")"
if $dlltool -d "$work/dll/R.def" -l "$work/dll/libR.dll.a" \
   && link -L"$work/dll" -lR >"$work/dll/link2.log" 2>&1; then
  # (Into a file first: grep -q would end the pipe early, which pipefail
  # counts as a failure of objdump.)
  $objdump -p "$work/dll/quorvel.dll" >"$work/dll/headers"
  grep -q 'R_init_quorvel' "$work/dll/headers" || fail "the DLL does not export R_init_quorvel"
  echo "quorvel.dll linked, $(wc -c <"$work/dll/quorvel.dll") bytes"
  # Debian's mingw-w64 GCC is patched to spill wide registers unaligned, so
  # that a count here shows little about other builds of GCC; the probe
  # above is the check that counts.
  $objdump -d "$work/dll/quorvel.dll" | grep -E "$aligned" >"$work/dll/aligned" || true
  echo "aligned vector moves in the DLL: $(wc -l <"$work/dll/aligned")" \
    "($(grep -cE '%[yz]mm' "$work/dll/aligned") on 32- or 64-byte registers)"
  [ -s "$work/dll/aligned" ] && fail "the DLL has aligned vector moves"
else
  cat "$work/dll/link2.log"; fail "the DLL does not link"
fi

step "Speed: ns per element, one thread, Linux and wine in turn (not judged)"
for round in 1 2 3; do
  "$linux" time 1000000 21 | tail -n +2 | sed 's/^/linux   /' >"$work/time-linux-$round"
  run_wine "$win" time 1000000 21 | tail -n +2 | sed 's/^/windows /' >"$work/time-win-$round"
  run_wine "$soft" time 200000 7 | grep '^scalar ' | sed 's/^scalar /scalar-own-fma/; s/^/windows /' \
    >>"$work/time-win-$round"
  echo "round $round:"; cat "$work/time-linux-$round" "$work/time-win-$round"
  widest="$(awk 'NR == 1 {print $2}' "$work/time-linux-$round")"
  awk -v p="$widest" 'FNR == NR && $2 == p {l1 = $4; l2 = $6} FNR != NR && $2 == p {w1 = $4; w2 = $6}
    END {if (l1 > 0 && l2 > 0) printf "  %s under wine / Linux: phi %.2f, log_phi %.2f\n", p, w1 / l1, w2 / l2}' \
    "$work/time-linux-$round" "$work/time-win-$round"
done

echo
if [ "$status" -eq 0 ]; then
  echo "windows-check.sh: the Windows build gives the Linux bits on every path and links"
else
  echo "windows-check.sh: failures above"
fi
exit "$status"
