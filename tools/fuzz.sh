#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer, UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs each for a while. The seeds in fuzz/corpus/ and fuzz/regressions/ are
# read; what the fuzzer learns grows in build-fuzz/corpus/, and an input that finds a fault is
# written to build-fuzz/artifacts/<target>/ (copy it into fuzz/regressions/<target>/ once fixed).
#
# usage: tools/fuzz.sh [--seconds N] [TARGET...]      (targets: ini cipher text page ...)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=10
if [[ "${1:-}" == "--seconds" ]]; then
    seconds=$2
    shift 2
fi
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    targets=($(sed -n 's/^tovrin_fuzz_target(\([a-z_]*\).*/\1/p' fuzz/CMakeLists.txt))
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIN_FUZZ=ON -DTOVRIN_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target $(printf 'fuzz_%s ' "${targets[@]}")
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
for target in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$target
    artifacts=build-fuzz/artifacts/$target
    mkdir -p "$corpus" "$artifacts"
    seeds=(fuzz/corpus/"$target")
    [[ -d fuzz/regressions/$target ]] && seeds+=(fuzz/regressions/"$target")
    echo "== $target: $seconds s"
    build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -max_len=1048576 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "${seeds[@]}" 2>&1 | grep -E '^(stat::number_of_executed_units|#[0-9]+ +DONE)|ERROR|SUMMARY' || true
    if compgen -G "$artifacts/*" >/dev/null; then
        echo "fuzz_$target found a fault: $artifacts" >&2
        exit 1
    fi
done
