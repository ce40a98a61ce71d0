#!/usr/bin/env bash
# Installs what the tests need, builds the plug-in, its tests and its benchmark, and
# runs every test through CTest (the editor tests under a virtual X display).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VIRELO_TEST_BUILD_DIR:-$root/build/test}"

"$root/scripts/install-deps.sh" --tests

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DVIRELO_BUILD_TESTS=ON -DVIRELO_BUILD_BENCHMARKS=ON -DVIRELO_SANITIZE=ON -DVIRELO_WERROR=ON
cmake --build "$build_dir" --config Release --parallel "$(nproc)"

cd "$build_dir"
xvfb-run --auto-servernum --server-args="-screen 0 1920x1200x24" \
    ctest --output-on-failure --parallel "$(nproc)" "$@"
