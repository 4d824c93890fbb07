#!/usr/bin/env bash
# Builds the Debian package and the Windows installer from the build tree that
# scripts/test.sh makes (configured with -DKAVETA_WINDOWS_CROSS=ON):
#   build/packages/kaveta-clip_1.0.0-1_amd64.deb
#   build/packages/KAVETA-CLIP-1.0.0-win64-setup.exe
# and checks the .deb with lintian, which must report no error.
#
# Usage: scripts/package.sh [--no-build]
#   --no-build  package what is built (the test suite's way: it runs after the build)
# KAVETA_BUILD_DIR names another build tree than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"
build="${KAVETA_BUILD_DIR:-$src/build}"
out="$build/packages"

if [ "${1:-}" != "--no-build" ]; then
    export CCACHE_BASEDIR="$src"
    [ -f "$build/CMakeCache.txt" ] || scripts/configure.sh -DKAVETA_WINDOWS_CROSS=ON
    cmake --build "$build" --parallel "$(nproc)" \
          --target KavetaClip_VST3 KavetaClip_LV2 KavetaClip_Standalone kaveta-clip-render kaveta_windows
fi

version=$(sed -n 's/^project(KavetaClip VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
revision=1
artefacts="$build/KavetaClip_artefacts/Release"
win_bundle="$build/windows/KavetaClip_artefacts/Release/VST3/KAVETA CLIP.vst3"
for f in "$artefacts/VST3/KAVETA CLIP.vst3" "$artefacts/LV2/KAVETA CLIP.lv2" "$artefacts/Standalone/KAVETA CLIP" \
         "$build/tools/kaveta-clip-render" "$win_bundle"; do
    [ -e "$f" ] || { echo "package.sh: $f is not built (run without --no-build)" >&2; exit 1; }
done

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Dates inside the package come from the changelog, so that the same sources
# give the same package.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' packaging/debian/changelog | head -n 1)" +%s)

# ---------------------------------------------------------------- Debian
# Staged where dpkg-shlibdeps expects a package's files.
root="$work/src/debian/kaveta-clip"
umask 022
install -d "$root/usr/bin" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/share/applications" \
           "$root/usr/share/icons/hicolor/scalable/apps" "$root/usr/share/man/man1" "$root/usr/share/doc/kaveta-clip"
cp -r "$artefacts/VST3/KAVETA CLIP.vst3" "$root/usr/lib/vst3/"
cp -r "$artefacts/LV2/KAVETA CLIP.lv2" "$root/usr/lib/lv2/"
install -m 755 "$artefacts/Standalone/KAVETA CLIP" "$root/usr/bin/kaveta-clip"
install -m 755 "$build/tools/kaveta-clip-render" "$root/usr/bin/kaveta-clip-render"
install -m 644 packaging/kaveta-clip.desktop "$root/usr/share/applications/"
install -m 644 packaging/kaveta-clip.svg "$root/usr/share/icons/hicolor/scalable/apps/"
install -m 644 packaging/debian/copyright "$root/usr/share/doc/kaveta-clip/"
gzip -9n < packaging/changelog > "$root/usr/share/doc/kaveta-clip/changelog.gz"
gzip -9n < packaging/debian/changelog > "$root/usr/share/doc/kaveta-clip/changelog.Debian.gz"
gzip -9n < packaging/kaveta-clip.1 > "$root/usr/share/man/man1/kaveta-clip.1.gz"
# The renderer's manual page is made from its own --help, so it lists the
# options the program has. A scratch home: the program reads the user presets.
HOME="$work" help2man --no-info --no-discard-stderr --section 1 --source "KAVETA CLIP $version" \
    --name "run audio files through the KAVETA CLIP clipper" "$build/tools/kaveta-clip-render" \
    | gzip -9n > "$root/usr/share/man/man1/kaveta-clip-render.1.gz"

# Plug-in modules are loaded, not run: no execute bit. Everything ELF is
# stripped as dh_strip does.
find "$root" -type d -exec chmod 755 {} +
find "$root/usr/lib" -type f -exec chmod 644 {} +
mapfile -t elves < <(find "$root" -type f \( -name '*.so' -o -path '*/usr/bin/*' \))
strip --strip-unneeded --remove-section=.comment --remove-section=.note "${elves[@]}"

# Dependencies from the binaries' own needs. dpkg-shlibdeps wants a source
# tree, and finds the package's root by its DEBIAN folder.
install -d "$root/DEBIAN"
printf 'Source: kaveta-clip\n\nPackage: kaveta-clip\nArchitecture: amd64\n' > "$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O "${elves[@]}" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

sed -e "s/@VERSION@/$version-$revision/" -e "s/@DEPENDS@/$depends/" \
    -e "s/@INSTALLED_SIZE@/$(du -sk --apparent-size "$root/usr" | cut -f1)/" \
    packaging/debian/control.in > "$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb="$out/kaveta-clip_${version}-${revision}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" > /dev/null
echo "Built $deb"

# No errors allowed; the warnings that remain are explained in the README.
lintian --tag-display-limit 0 "$deb" > "$out/lintian.txt" 2>&1 || true
cat "$out/lintian.txt"
if grep -q '^E: ' "$out/lintian.txt"; then
    echo "package.sh: lintian reports errors" >&2
    exit 1
fi

# ---------------------------------------------------------------- Windows
# The installer carries the names and version of the DLL's version resource.
dll="$win_bundle/Contents/x86_64-win/KAVETA CLIP.vst3"
declare -A info
while IFS='=' read -r key value; do info[$key]=$value; done < <(packaging/windows/version_info.py "$dll")
[ "${info[ProductVersion]:-}" = "$version" ] || { echo "package.sh: the DLL says version '${info[ProductVersion]:-}'" >&2; exit 1; }

exe="$out/KAVETA-CLIP-${version}-win64-setup.exe"
makensis -V2 -INPUTCHARSET UTF8 \
    "-DPRODUCT=${info[ProductName]}" "-DCOMPANY=${info[CompanyName]}" "-DVERSION=$version" \
    "-DBUNDLE=$win_bundle" "-DLICENSE=$src/LICENSE" "-DOUTFILE=$exe" \
    packaging/windows/installer.nsi
echo "Built $exe"
