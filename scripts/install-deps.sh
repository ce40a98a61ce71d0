#!/usr/bin/env bash
# Installs the Debian packages needed to build the plug-in and, with --tests, to test
# and benchmark it. Runs apt-get directly as root, through sudo otherwise.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libxrender-dev
    libcurl4-gnutls-dev libgl-dev libgtk-3-dev libwebkit2gtk-4.0-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev
    libexpat1-dev
    libhwy-dev
)

if [[ "${1:-}" == "--tests" ]]; then
    packages+=(
        ninja-build googletest libgtest-dev libgmock-dev libbenchmark-dev
        xvfb xauth fonts-dejavu-core
    )
fi

if [[ "$(id -u)" -eq 0 ]]; then
    run_as_root=()
else
    run_as_root=(sudo)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [[ ${#missing[@]} -gt 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    "${run_as_root[@]}" apt-get update -q
    "${run_as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
