#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the checks need, if missing.
# With --browser, or when CI=true, also headless Chromium and Python for the check of
# the HTML page in a real browser (tests/browser_check.sh): heavy, and CI's alone.
set -euo pipefail

packages=(
  cmake g++ make          # the build
  libcli11-dev nlohmann-json3-dev  # tally_compare's command line and JSON export
  gnuplot-nox             # tally_compare's charts
  libgtest-dev            # the tests
  clang libomp-dev        # the second compiler, and its OpenMP run-time with the Archer tool
  libclang-rt-dev         # clang's sanitizer run-times, for the race check
  clang-format            # the formatting check
)
if [ "${1:-}" = "--browser" ] || [ "${CI:-}" = "true" ]; then
  packages+=(chromium python3)  # the HTML page loaded and checked in a real browser
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
