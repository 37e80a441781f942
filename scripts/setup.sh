#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the project.
# Does nothing when every package is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  openjdk-17-jdk-headless maven
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libtinyxml2-dev libzip-dev libcli11-dev
  zip unzip
  junit4 # the Java tests
  gnuplot-nox
  python3 python3-jpype python3-venv
  libtbb12 # ecospy's engine, a host of the companion tests
  maven # the FMI4j host of tests/fmi4j
  clang # the fuzz preset; libFuzzer's run time follows below
)

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
updated=false
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "setup: installing ${missing[*]}"
  if ! $updated; then
    "${sudo_cmd[@]}" apt-get update
    updated=true
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# The JDK is kept at the distribution's current update: its VM is the one the
# suite checks the library against.
upgrade_jdk() {
  local before after installed
  before=$(dpkg-query -W -f='${Version}' openjdk-17-jdk-headless 2>/dev/null || true)
  [[ -n $before ]] || return 0 # not installed yet: install_missing takes the current one
  # Every installed OpenJDK 17 package at once, as they depend on each other's version.
  mapfile -t installed < <(dpkg-query -W -f='${Package} ${Status}\n' 'openjdk-17-*' |
    awk '/ install ok installed$/ { print $1 }')
  "${sudo_cmd[@]}" apt-get update -qq
  updated=true
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --only-upgrade --no-install-recommends \
    "${installed[@]}" > /dev/null
  after=$(dpkg-query -W -f='${Version}' openjdk-17-jdk-headless)
  [[ $before == "$after" ]] || echo "setup: OpenJDK 17 upgraded from $before to $after"
}

upgrade_jdk
install_missing "${packages[@]}"
# libFuzzer and the sanitizers' run times for clang, of the distribution's clang version.
install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
