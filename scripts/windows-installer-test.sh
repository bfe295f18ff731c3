#!/bin/sh
# The Windows installer under Wine: builds it (the windows-package target of the cross build),
# installs it silently (/S) into a fresh Wine prefix, checks what it put there (the programs
# under Program Files, the Start-menu entry, the uninstaller registered with Windows), runs the
# installed VorlapWin.exe --version, uninstalls silently and checks that nothing is left: the
# prefix's Program Files, Start menu and list of installed programs are as before. Prints
#   Windows installer: VorlapWin-VERSION-setup.exe installed and removed under Wine
# or what went wrong, and then fails.
#   scripts/windows-installer-test.sh CROSS_BUILD
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cross=$(cd "$1" && pwd)
log=$cross/windows-installer.log
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

failed() {
  echo "Windows installer: $* (log: $log)"
  exit 1
}

# Inside a display of its own, with WINEPREFIX set: everything under Wine.
if [ "${2:-}" = "--under-display" ]; then
  . "$here/wine-programs.sh"
  setup=$3
  new_wine_prefix "$log"
  drive=$WINEPREFIX/drive_c
  menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
  folder="$drive/Program Files/VorlapWin"
  # What the prefix holds where an installer writes, and the programs Windows lists.
  state() {
    (cd "$drive" && find "Program Files" "ProgramData/Microsoft/Windows/Start Menu" | sort)
    "$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r' | sort
  }
  state >"$cross/installer-before.txt"
  timeout 300 "$wine" "$setup" /S >>"$log" 2>&1 || failed "the silent install failed or hung"
  timeout 300 "$wineserver" -w || failed "Wine did not settle after the install"
  for file in VorlapWin.exe vorlap-pad.exe vorlap.ico LICENSE.txt uninstall.exe \
    licences/fltk.txt licences/qrencode.txt; do
    [ -f "$folder/$file" ] || failed "the install put no $file under Program Files\\VorlapWin"
  done
  [ -f "$menu/VorlapWin/VorlapWin.lnk" ] || failed "the install made no Start-menu entry"
  "$wine" reg query "$uninstall_key\\VorlapWin" /v UninstallString 2>>"$log" | tr -d '\r' |
    grep -q 'uninstall.exe' || failed "the uninstaller is not registered with Windows"
  version=$(timeout 60 "$wine" "C:\\Program Files\\VorlapWin\\VorlapWin.exe" --version 2>>"$log" |
    tr -d '\r')
  [ "$version" = "VorlapWin $4" ] ||
    failed "the installed VorlapWin.exe --version printed '$version', not VorlapWin $4"
  # The uninstaller runs from a copy of itself, so that it can remove its own file; the server
  # ends with the last program.
  timeout 300 "$wine" "C:\\Program Files\\VorlapWin\\uninstall.exe" /S >>"$log" 2>&1 ||
    failed "the silent uninstall failed or hung"
  timeout 300 "$wineserver" -w || failed "Wine did not settle after the uninstall"
  state >"$cross/installer-after.txt"
  diff "$cross/installer-before.txt" "$cross/installer-after.txt" >>"$log" ||
    failed "the uninstall left this behind: $(diff "$cross/installer-before.txt" \
      "$cross/installer-after.txt" | sed -n 's/^> //p' | head -5 | tr '\n' ' ')"
  exit 0
fi

. "$here/wine-programs.sh"
[ -n "$wine" ] || failed "wine64 is not installed (make deps installs it)"
: >"$log"
cmake --build "$cross" --target windows-package >>"$log" 2>&1 ||
  failed "make windows-package failed"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cross/CMakeCache.txt")
setup=VorlapWin-$version-setup.exe
[ -f "$cross/$setup" ] || failed "$setup was not built"
env -u DISPLAY WINEPREFIX="$cross/installer-wineprefix" \
  "$here/with-xvfb.sh" "$0" "$1" --under-display "$cross/$setup" "$version"
echo "Windows installer: $setup installed and removed under Wine"
