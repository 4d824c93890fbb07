#!/bin/sh
# Runs ardour_check.lua in Debian's Ardour 7 (package "ardour", headless: no
# display, "None (Dummy)" audio backend) against built VST3 and LV2 bundles.
#
#   tests/hosts/ardour-check.sh [build-dir] [work-dir]
#
# build-dir defaults to ./build; the bundles are copied into work-dir (default:
# a new temporary folder) so a rebuild cannot change them under Ardour. Ardour's
# configuration and caches live in work-dir too: the user's own Ardour setup is
# neither read nor changed. Exits 0 when every value Ardour shows is right.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
work=${2:-$(mktemp -d /tmp/ardour-check.XXXXXX)}
artefacts="$build/KavetaClip_artefacts/Release"
vst3_bundle="$artefacts/VST3/KAVETA CLIP.vst3"
lv2_bundle="$artefacts/LV2/KAVETA CLIP.lv2"

command -v ardour7-lua >/dev/null || { echo "ardour7-lua missing: apt-get install ardour" >&2; exit 2; }
[ -d "$vst3_bundle" ] && [ -d "$lv2_bundle" ] || { echo "no bundles under $artefacts" >&2; exit 2; }

rm -rf "$work/vst3" "$work/lv2" "$work/config" "$work/cache" "$work/home" "$work/session"
mkdir -p "$work/vst3" "$work/lv2" "$work/config/ardour7" "$work/cache" "$work/home"
# Keep the build's times: Ardour ignores a VST3 scan cache older than the module.
cp -Rp "$vst3_bundle" "$work/vst3/"
cp -Rp "$lv2_bundle" "$work/lv2/"

# Ardour reads its VST3 folders from its own configuration, LV2 from LV2_PATH.
cat > "$work/config/ardour7/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-vst3" value="$work/vst3"/>
    <Option name="use-vst3" value="1"/>
  </Config>
</Ardour>
EOF

export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work/home"
export LV2_PATH="$work/lv2"
unset DISPLAY WAYLAND_DISPLAY

# The Lua host only reads Ardour's VST3 scan cache; Ardour's GUI would run
# this scanner itself on first start.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$work/vst3/KAVETA CLIP.vst3"

status=0
for phase in create reopen; do
    echo "### ardour7-lua ardour_check.lua $phase"
    log="$work/$phase.log"
    rc=0
    timeout 300 ardour7-lua "$here/ardour_check.lua" "$phase" "$work/session" kaveta-check >"$log" 2>&1 || rc=$?
    # Ardour's event loop and butler chatter is noise here
    grep -v -e "direct dispatch of call slot" -e "queue call-slot using functor" -e "^Butler drops pool trash" "$log" || true
    if [ "$rc" -ne 0 ]; then
        echo "### ardour7-lua exited with $rc in phase $phase"
        status=1
    fi
    grep -q "^ARDOUR-CHECK PASS" "$log" || status=1
    # reopening needs a session that was created and saved
    [ "$phase" = create ] && ! grep -q "^session saved" "$log" && break
done

[ "$status" -eq 0 ] && echo "### Ardour check passed (work folder $work)" || echo "### Ardour check FAILED (work folder $work)"
exit "$status"
