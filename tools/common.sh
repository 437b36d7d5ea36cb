# Shared by tools/run and tools/test: install what is missing, then configure and build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
JOBS="${JOBS:-$(nproc)}"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  while read -r pkg; do
    [ -z "$pkg" ] && continue
    case "$pkg" in \#*) continue ;; esac
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$ROOT/tools/packages.txt"
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
  fi
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

install_npm_fixtures() {
  local dir="$ROOT/tests/fixtures/npm"
  [ -f "$dir/package-lock.json" ] || return 0
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

configure_and_build() {
  # ccache may reuse objects built with precompiled headers only with these relaxations.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  # One build with split debug info fills about 4 GB of cache; at 5 GB every branch built on the
  # machine evicted part of the last one, and a fresh clone missed objects it had just made.
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"
  # Paths below the checkout are hashed relative to it, so another clone reuses the cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
  # Debug builds hash the working folder by default, which alone keeps every other clone from
  # hitting; the compiler's prefix map (CMakeLists.txt) keeps the debug info's paths right instead.
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  # Qt's test library defines the test folders' absolute paths for QFINDTESTDATA, which no test
  # uses; hashing them would give every clone its own test objects.
  export CCACHE_IGNOREOPTIONS="${CCACHE_IGNOREOPTIONS:--DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*}"
  # rcc writes each file's modification time into the resource data; a fresh clone's files are
  # all new, so a fixed time keeps its generated sources equal to the cached ones.
  export QT_RCC_SOURCE_DATE_OVERRIDE="${QT_RCC_SOURCE_DATE_OVERRIDE:-315532800}"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja "$@"
  # BUILD_TARGET names one target to build instead of everything.
  cmake --build "$BUILD_DIR" -j "$JOBS" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
}
