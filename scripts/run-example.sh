#!/usr/bin/env bash
# Sets up the machine, builds the library, packages the example FMU and
# co-simulates it with bvfmu-sim: results in results.csv, summary on stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default
cmake --build --preset default --target bvfmu-sim MassSpringDamper_fmu
build/default/tools/bvfmu-sim/bvfmu-sim build/default/fmu/MassSpringDamper.fmu --output-file results.csv "$@"
echo "last row of results.csv (time, x, v): $(tail -n 1 results.csv)"
