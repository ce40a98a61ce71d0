#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in in Release and installs the
# VST3 bundle into ~/.vst3, where Linux hosts look for it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VIRELO_BUILD_DIR:-$root/build/release}"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --config Release --target VireloDelay_VST3 --parallel "$(nproc)"

bundle="$build_dir/VireloDelay_artefacts/Release/VST3/Virelo Delay.vst3"
destination="$HOME/.vst3"
mkdir -p "$destination"
rm -rf "$destination/Virelo Delay.vst3"
cp -R "$bundle" "$destination/"
echo "Installed: $destination/Virelo Delay.vst3"
