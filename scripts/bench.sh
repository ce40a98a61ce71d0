#!/usr/bin/env bash
# Builds and runs the benchmarks; extra arguments go to Google Benchmark.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VIRELO_BENCH_BUILD_DIR:-$root/build/bench}"

"$root/scripts/install-deps.sh" --tests

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVIRELO_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" --config Release --target VireloBenchmarks PluginBenchmarks --parallel "$(nproc)"

benchmark_flags=(--benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
                 --benchmark_report_aggregates_only=true)

"$build_dir/bench/VireloBenchmarks" "${benchmark_flags[@]}" "$@"

# The processor against the engine; prints the processor-to-engine ratio at the end.
"$build_dir/bench/PluginBenchmarks" "${benchmark_flags[@]}" "$@"
