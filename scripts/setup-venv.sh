#!/usr/bin/env bash
# Puts FMPy, the FMI host the tests run beside their own, Dask's distributed
# scheduler and ecospy into .venv.
# The environment sees the system's packages, so Debian's python3-jpype
# (installed by scripts/setup.sh) starts the Java VM in the same process.
# Does nothing when .venv already holds the pinned FMPy.
set -euo pipefail
cd "$(dirname "$0")/.."

fmpy_version=0.3.32
# Dask's distributed scheduler, for the parameter sweep of fmu.companion_host.
dask_version=2026.11.0
# ecos, a co-simulation engine (its binaries need Debian's libtbb12, from setup.sh).
ecospy_version=0.7.2
venv=.venv

if [[ -x $venv/bin/python ]] && "$venv/bin/python" -c "import fmpy, distributed, sys, importlib.metadata as m; sys.exit(fmpy.__version__ != '$fmpy_version' or distributed.__version__ != '$dask_version' or m.version('ecospy') != '$ecospy_version')" 2>/dev/null; then
  exit 0
fi
echo "setup: installing FMPy $fmpy_version and Dask $dask_version into $venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --quiet --disable-pip-version-check "fmpy==$fmpy_version" \
  "dask==$dask_version" "distributed==$dask_version" "ecospy==$ecospy_version"
# The wheel leaves its executables without the execute bit; ecos runs proxyfmu.
chmod +x "$("$venv/bin/python" -c "import os, ecospy; print(os.path.dirname(ecospy.__file__))")"/binaries/{ecos,proxyfmu}
