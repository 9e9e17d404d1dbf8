#!/usr/bin/env bash
# Sets up a Debian machine for this project, builds it, and then either runs
# the monitor (no argument, or "run" and its arguments), the viewer ("taprdr"
# and its arguments), or every test ("test"). The programs run in the
# directory this script was called from, so their captures and pty links
# land there, not in the checkout.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")"
root=$PWD

# What the programs build with, and what the tests and benches run beside
# them (serial servers and peers, packet captures, an MQTT broker).
packages=(cmake ninja-build g++ clang pkg-config libncurses-dev libgtest-dev
          libvterm-dev libserialport-dev socat tmux ser2net jpnevulator picocom
          tshark libmosquitto-dev mosquitto mosquitto-clients openssl less
          man-db groff-base dpkg-dev)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  # wireshark-common (with tshark) asks whether to install its capture
  # helper setuid; the tests read files and FIFOs only, so no.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | "${sudo[@]}" debconf-set-selections
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

configure_and_build() {  # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir"
}

install_missing
werror=OFF
[ -n "${CI:-}" ] && werror=ON

case "${1:-run}" in
  run)
    configure_and_build build -DTAPLINE_WERROR=$werror
    [ $# -gt 0 ] && shift
    cd "$caller"
    exec "$root/build/tapline" "$@"
    ;;
  taprdr)
    configure_and_build build -DTAPLINE_WERROR=$werror
    shift
    cd "$caller"
    exec "$root/build/taprdr" "$@"
    ;;
  test)
    configure_and_build build -DTAPLINE_WERROR=$werror
    configure_and_build build-asan -DTAPLINE_WERROR=$werror -DTAPLINE_SANITIZE=ON
    jobs=$(nproc)
    echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
    echo "== clang build with warnings as errors, and the fuzz targets"
    .ci/fuzz
    echo "== capture soak: four ports at 115200, all captures open, ${SOAK_SECONDS:-30} s per run"
    ./build/bench_capture_soak "${SOAK_SECONDS:-30}"
    echo "== every bench once, in its smoke mode"
    .ci/bench-smoke build
    echo "== tests"
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
  *)
    echo "usage: $0 [run [OPTION|WIRING]... | taprdr [FILE] | test]" >&2
    exit 2
    ;;
esac
