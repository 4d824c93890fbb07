#!/usr/bin/env bash
# Builds the static MinGW-w64 libpng and libjpeg that Debian's JUCE (which has
# its bundled copies removed) needs for a Windows build, and the expat that
# reads untrusted XML, from Debian's own source packages.
# Output: build-win-deps/prefix (reused when present).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD/build-win-deps"
prefix="$root/prefix"
[ -f "$prefix/lib/libpng.a" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/include/jpegint.h" ] \
    && [ -f "$prefix/lib/libexpat.a" ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# apt-get source needs a deb-src entry for the same mirror as the binaries.
srclist=/etc/apt/sources.list.d/kaveta-deb-src.sources
if ! grep -rqs "^Types:.*deb-src\|^deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    uris=$(grep -h "^URIs:" /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1 | cut -d' ' -f2-)
    [ -n "$uris" ] || uris="http://deb.debian.org/debian"
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$uris" | $sudo tee "$srclist" > /dev/null
    $sudo apt-get update -qq
fi

mkdir -p "$root/src" "$prefix"
cd "$root/src"
[ -d libpng1.6-*/ ] 2>/dev/null || ls -d libpng1.6-*/ > /dev/null 2>&1 || apt-get source -qq libpng1.6 > /dev/null 2>&1
ls -d libjpeg-turbo-*/ > /dev/null 2>&1 || apt-get source -qq libjpeg-turbo > /dev/null 2>&1
ls -d expat-*/ > /dev/null 2>&1 || apt-get source -qq expat > /dev/null 2>&1

toolchain="$root/../cmake/mingw-w64-x86_64.cmake"
common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

jpeg_src=$(ls -d "$root"/src/libjpeg-turbo-*/ | head -n 1)
cmake -S "$jpeg_src" -B "$root/jpeg-build" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
      -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF > "$root/jpeg.log" 2>&1
cmake --build "$root/jpeg-build" --parallel "$(nproc)" --target install >> "$root/jpeg.log" 2>&1
# JUCE's loader reaches into libjpeg's internals.
cp "$jpeg_src/jpegint.h" "$jpeg_src/jerror.h" "$prefix/include/"
[ -f "$prefix/lib/libjpeg.a" ] || cp "$root/jpeg-build/libjpeg.a" "$prefix/lib/"

png_src=$(ls -d "$root"/src/libpng1.6-*/ | head -n 1)
cmake -S "$png_src" -B "$root/png-build" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
      -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
      -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include > "$root/png.log" 2>&1
cmake --build "$root/png-build" --parallel "$(nproc)" --target install >> "$root/png.log" 2>&1
[ -f "$prefix/lib/libpng.a" ] || cp "$prefix"/lib/libpng16*.a "$prefix/lib/libpng.a"
expat_src=$(ls -d "$root"/src/expat-*/ | head -n 1)
[ -f "$expat_src/CMakeLists.txt" ] || expat_src="$expat_src/expat"
# Without document type support: nothing we read may have one, and Debian's
# patches to it do not build through expat's CMake files.
cmake -S "$expat_src" -B "$root/expat-build" "${common[@]}" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
      -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF \
      -DEXPAT_MSVC_STATIC_CRT=OFF -DEXPAT_DTD=OFF > "$root/expat.log" 2>&1
cmake --build "$root/expat-build" --parallel "$(nproc)" --target install >> "$root/expat.log" 2>&1
[ -f "$prefix/lib/libexpat.a" ] || cp "$prefix"/lib/libexpat*.a "$prefix/lib/libexpat.a"
echo "MinGW libpng, libjpeg and expat in $prefix"
