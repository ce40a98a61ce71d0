#!/usr/bin/env bash
# Installs what the tests need, builds the plug-in, its tests and its benchmark, and
# runs every test through CTest (the editor tests under a virtual X display). Then builds
# the engine's tests once more without optimisation (Debug) and runs them, leaving out
# only the exhaustive accuracy tests of the tanh and the sine, for time: a Debug build
# must sound exactly as a Release build does.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VIRELO_TEST_BUILD_DIR:-$root/build/test}"
debug_build_dir="${build_dir}-debug"

"$root/scripts/install-deps.sh" --tests

# A new build folder is made for Ninja, which starts each compile as soon as its own inputs are
# there, where Make first waits for every target a target links: the sanitized tests' long
# compiles of JUCE's modules then run from the start, beside the engine's. A folder that an
# earlier run set up keeps its generator.
generator_for() {
    if [[ -f "$1/CMakeCache.txt" ]]; then
        return
    fi

    echo "-G Ninja"
}

cmake -S "$root" -B "$build_dir" $(generator_for "$build_dir") -DCMAKE_BUILD_TYPE=Release \
    -DVIRELO_BUILD_TESTS=ON -DVIRELO_BUILD_BENCHMARKS=ON -DVIRELO_SANITIZE=ON -DVIRELO_WERROR=ON
cmake --build "$build_dir" --config Release --parallel "$(nproc)"

cmake -S "$root" -B "$debug_build_dir" $(generator_for "$debug_build_dir") -DCMAKE_BUILD_TYPE=Debug \
    -DVIRELO_BUILD_TESTS=ON -DVIRELO_WERROR=ON
cmake --build "$debug_build_dir" --config Debug --target EngineTests --parallel "$(nproc)"

# Xvfb resets itself whenever its last client leaves, and drops a client that is connecting
# at that moment: the client fails to open the display, or dies of SIGPIPE on its next write.
# Test processes come and go all through the run, so the display must stay up between them.
(cd "$build_dir" && xvfb-run --auto-servernum --server-args="-screen 0 1920x1200x24 -noreset" \
    ctest --output-on-failure --parallel "$(nproc)" "$@")

(cd "$debug_build_dir" && ctest --output-on-failure --parallel "$(nproc)" \
    --tests-regex '^EngineTests\.' --exclude-regex 'ForEvery(Float|Phase)')
