#!/usr/bin/env bash
# Installs what building and testing KAVETA CLIP needs from Debian's packages.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
    cmake g++ make pkg-config ccache
    juce-modules-source juce-modules-source-data
    libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev
    libsndfile1-dev libebur128-dev
    xvfb x11-utils xauth libx11-dev
    python3 lv2-dev sordi liblilv-dev lilv-utils
    clang libclang-rt-14-dev llvm-14
    fonts-noto-cjk
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev
    # pluginval's run-time libraries (the validators come built, beside the checkout)
    libfreetype6 libpng16-16 libjpeg62-turbo libasound2 libflac12 libvorbisenc2 libvorbisfile3
    # packaging: the .deb, its checks and the Windows installer
    lintian help2man man-db nsis python3-pefile
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
