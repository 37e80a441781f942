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

install_missing "${packages[@]}"
# libFuzzer and the sanitizers' run times for clang, of the distribution's clang version.
install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
