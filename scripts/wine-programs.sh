# Sourced by the scripts that run Windows programs under Wine: sets `wine` and `wineserver` to
# Debian's 64-bit Wine and its server, each empty when it is not installed, and exports the
# environment every run has (a 64-bit prefix, no debug channels, no Mono or Gecko installer).
wine="" wineserver=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine=$candidate
    break
  fi
done
for candidate in /usr/lib/wine/wineserver /usr/lib/wine/wineserver64 \
  "$(command -v wineserver || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wineserver=$candidate
    break
  fi
done
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# A fresh prefix in WINEPREFIX, its windows unmanaged: without a window manager every hide of
# a managed window waits two seconds for it. Run on a display; the server is gone after it.
new_wine_prefix() {
  rm -rf "$WINEPREFIX"
  timeout 600 "$wine" wineboot --init >"$1" 2>&1 || {
    echo "Wine prefix could not be created:" >&2
    cat "$1" >&2
    return 1
  }
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >>"$1" 2>&1
  "$wineserver" -w
}
