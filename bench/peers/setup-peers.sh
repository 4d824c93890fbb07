#!/usr/bin/env bash
# Installs the Debian peer limiters the side-by-side benchmark loads. They are
# never part of the plug-in's own build or dependencies.
set -euo pipefail

packages=(x42-plugins lsp-plugins-lv2 swh-lv2)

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

echo "Installing the peer limiters: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
