#!/usr/bin/env bash
# cmake --install into a temporary prefix puts every file where a desktop expects it, and the
# installed program starts from there: it finds its data beside itself, not in the source tree.
set -euo pipefail
build="$1"; cmake="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

fail() { echo "FAIL: $*"; exit 1; }
for f in bin/halvern-ai \
         share/applications/Osterby.HalvernAI.desktop \
         share/icons/hicolor/scalable/apps/Osterby.HalvernAI.svg; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
[ -d "$prefix/share/halvern/BuiltinSkills" ] || fail "missing share/halvern/BuiltinSkills"
[ -x "$prefix/bin/halvern-ai" ] || fail "bin/halvern-ai is not executable"
grep -q '^Exec=halvern-ai$' "$prefix/share/applications/Osterby.HalvernAI.desktop" || fail "desktop entry's Exec"
grep -q '^Icon=Osterby.HalvernAI$' "$prefix/share/applications/Osterby.HalvernAI.desktop" || fail "desktop entry's Icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/Osterby.HalvernAI.desktop" || fail "desktop entry invalid"
fi

# A private home, offscreen; the program must still be running after a few seconds (a failed
# QML load or a missing file ends it at once) and print no QML error.
mkdir -p "$work/home"
status=0
env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
    XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/home" \
    DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-}" \
    QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    timeout 6 "$prefix/bin/halvern-ai" >"$work/out.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$work/out.log"; fail "the installed program ended with status $status"; }
if grep -E "qrc:/.*(Error|error|is not a type|not installed)|QQmlApplicationEngine failed" "$work/out.log"; then
  fail "QML errors"
fi
echo "installed app runs from $prefix"
