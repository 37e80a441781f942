#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite.
# With JAVA_HOME set, the build and the tests' VM use that JDK, in a build
# folder of its own (build/jdk-<name>); without it, the default preset's JDK.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/setup-venv.sh
if [[ -n ${JAVA_HOME:-} ]]; then
  [[ -x $JAVA_HOME/bin/javac ]] || { echo "test: JAVA_HOME=$JAVA_HOME holds no JDK (no bin/javac)" >&2; exit 2; }
  build=build/jdk-$(basename "$(realpath "$JAVA_HOME")")
  cmake --preset default -B "$build" -DJAVA_HOME="$JAVA_HOME"
  cmake --build "$build"
  ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 600 "$@"
else
  cmake --preset default
  cmake --build --preset default
  ctest --preset default "$@"
fi
