#!/usr/bin/env bash
# The Windows installer as a user runs it, under Wine in a prefix made for
# this test: a silent install, the installed bundle and its uninstaller entry,
# Steinberg's validator on the installed bundle, then a silent uninstall that
# leaves neither the bundle nor the entry.
#
# Usage: windows_installer_test.sh WINE INSTALLER BUILT_BUNDLE VALIDATOR_EXE PREFIX
set -euo pipefail
wine=$1 installer=$2 built_bundle=$3 validator=$4 prefix=$5
here=$(cd "$(dirname "$0")" && pwd)
version_info="$here/../../packaging/windows/version_info.py"
wineserver="$(dirname "$(readlink -f "$wine")")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KAVETA CLIP'
bundle="$prefix/drive_c/Program Files/Common Files/VST3/KAVETA CLIP.vst3"
dll="Contents/x86_64-win/KAVETA CLIP.vst3"
uninstaller="$prefix/drive_c/Program Files/Tarvo/KAVETA CLIP/uninstall.exe"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step() { echo "== $*"; }

rm -rf "$prefix"
step "new Wine prefix"
"$wine" wineboot --init > /dev/null 2>&1
"$wineserver" -w

# The installer asks Windows for an administrator (its manifest), and its
# version resource carries the DLL's product name, company and version.
grep -aq 'requireAdministrator' "$installer" || fail "installer does not ask for administrator rights"
dll_info=$("$version_info" "$built_bundle/$dll" | grep -E '^(ProductName|CompanyName|ProductVersion)=')
check_version_info() {
    local info
    info=$("$version_info" "$1" | grep -E '^(ProductName|CompanyName|ProductVersion)=')
    [ "$info" = "$dll_info" ] || fail "$2 version resource: $(echo $info) (the DLL: $(echo $dll_info))"
}
check_version_info "$installer" installer

step "silent install"
"$wine" "$installer" /S || fail "installer exited with $?"
"$wineserver" -w
cmp -s "$built_bundle/$dll" "$bundle/$dll" || fail "installed DLL missing or not the built one"
if [ -f "$uninstaller" ]; then check_version_info "$uninstaller" uninstaller; else fail "no uninstaller"; fi
entry=$("$wine" reg query "$key" 2>/dev/null | tr -d '\r') || fail "no uninstaller entry in the registry"
echo "$entry"
for value in 'DisplayVersion\s+REG_SZ\s+1\.0\.0$' 'Publisher\s+REG_SZ\s+Tarvo$' \
             'QuietUninstallString\s+REG_SZ\s+"C:\\Program Files\\Tarvo\\KAVETA CLIP\\uninstall.exe" /S$'; do
    grep -Eq "$value" <<< "$entry" || fail "registry entry lacks $value"
done

step "validator on the installed bundle"
if "$wine" "$validator" -e 'C:\Program Files\Common Files\VST3\KAVETA CLIP.vst3' > "$prefix/validator.log" 2>&1; then
    grep -E '^Result:' "$prefix/validator.log" | tail -n 1
    grep -Eq '^Result: [0-9]+ tests passed, 0 tests failed' "$prefix/validator.log" || fail "validator: $(grep -E '^Result:' "$prefix/validator.log")"
else
    tail -n 40 "$prefix/validator.log"
    fail "validator failed on the installed bundle"
fi

step "silent uninstall"
# The uninstaller copies itself to a temporary folder and returns at once;
# wineserver -w waits for the copy.
"$wine" "$uninstaller" /S || fail "uninstaller exited with $?"
"$wineserver" -w
[ ! -e "$bundle" ] || fail "bundle left behind"
[ ! -e "$(dirname "$uninstaller")" ] || fail "uninstaller folder left behind"
if "$wine" reg query "$key" > /dev/null 2>&1; then fail "registry entry left behind"; fi

echo "$failures failures"
[ "$failures" -eq 0 ] && rm -rf "$prefix"
[ "$failures" -eq 0 ]
