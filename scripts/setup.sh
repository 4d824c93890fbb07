#!/usr/bin/env bash
# Installs the dependencies, builds KAVETA CLIP in Release, installs the VST3
# and LV2 bundles for this user, shows the installed plug-in at work and
# renders a generated demo signal through three factory presets into demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Paths inside the checkout are hashed relative to it, so a fresh clone reuses
# the compiler cache of an earlier one.
export CCACHE_BASEDIR="$PWD"

scripts/install-deps.sh
scripts/configure.sh
cmake --build build --parallel "$(nproc)" --target KavetaClip_VST3 KavetaClip_LV2 KavetaClip_Standalone kaveta_host_demo \
    kaveta-clip-render kaveta-clip-demo-signal

artefacts="build/KavetaClip_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/KAVETA CLIP.vst3" "$HOME/.lv2/KAVETA CLIP.lv2"
cp -r "$artefacts/VST3/KAVETA CLIP.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/KAVETA CLIP.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/KAVETA CLIP.vst3 and $HOME/.lv2/KAVETA CLIP.lv2"
echo "Standalone: $artefacts/Standalone/KAVETA CLIP"
echo

build/tools/kaveta_host_demo "$HOME/.vst3/KAVETA CLIP.vst3"

# What the plug-in does, heard without a DAW: one demo signal, three presets.
echo
demo="$PWD/demo"
mkdir -p "$demo"
build/tools/kaveta-clip-demo-signal "$demo/input.wav" 8
for preset in Gentle Loud Crush; do
    echo "== factory preset $preset =="
    build/tools/kaveta-clip-render "$demo/input.wav" "$demo/$(echo "$preset" | tr '[:upper:]' '[:lower:]').wav" \
        --preset "$preset" --report --overwrite
done
echo "Listen: $demo/input.wav, then gentle.wav, loud.wav and crush.wav beside it."
