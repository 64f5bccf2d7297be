#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through CTest.
#   scripts/test.sh            normal build (build/, preset "normal")
#   scripts/test.sh asan       Debug build (assertions on) with AddressSanitizer and
#                              UndefinedBehaviorSanitizer (build-asan/, preset "asan")
#   scripts/test.sh tsan       ThreadSanitizer, thread-labelled tests only (build-tsan/)
#   scripts/test.sh format     the sources against .clang-format (clang-format 14)
#   scripts/test.sh fuzz       builds the libFuzzer targets (clang) and runs each 10 s
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
mode=${1:-normal}
case "$mode" in
  normal) ctest_args=(); targets=(all) ;;
  asan)   ctest_args=(); targets=(all_tests)
          export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ;;
  tsan)   ctest_args=(-L thread); targets=(thread_tests)
          export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" ;;
  format) ctest_args=(); targets=(format-check); mode=normal; check_only=1 ;;
  fuzz)   ctest_args=(); targets=(fuzz_reply fuzz_settings fuzz_settings_export fuzz_firmware fuzz_mqtt) ;;
  *) echo "usage: $0 [normal|asan|tsan|format]" >&2; exit 2 ;;
esac
cmake --preset "$mode" >/dev/null
dir=$(case "$mode" in normal) echo build ;; *) echo "build-$mode" ;; esac)
cmake --build "$dir" --target "${targets[@]}"
[ -n "${check_only:-}" ] && exit 0
if [ "$mode" = fuzz ]; then
  for t in "${targets[@]}"; do
    corpus=$(mktemp -d)
    log="$PWD/$dir/$t.log"
    # A finding fails the run; its log and the input stay in $dir.
    if ! (cd "$dir" && "bin/$t" -max_total_time=10 -print_final_stats=1 "$corpus" >"$log" 2>&1); then
      tail -40 "$log"; exit 1
    fi
    echo "$t: $(grep -m1 '^stat::number_of_executed_units' "$log")"
    rm -rf "$corpus"
  done
  exit 0
fi
ctest --test-dir "$dir" --output-on-failure -j2 "${ctest_args[@]}"
