#!/usr/bin/env bash
# Puts FMPy, the FMI host the tests run beside their own, into .venv.
# The environment sees the system's packages, so Debian's python3-jpype
# (installed by scripts/setup.sh) starts the Java VM in the same process.
# Does nothing when .venv already holds the pinned FMPy.
set -euo pipefail
cd "$(dirname "$0")/.."

fmpy_version=0.3.32
venv=.venv

if [[ -x $venv/bin/python ]] && "$venv/bin/python" -c "import fmpy, sys; sys.exit(fmpy.__version__ != '$fmpy_version')" 2>/dev/null; then
  exit 0
fi
echo "setup: installing FMPy $fmpy_version into $venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --quiet --disable-pip-version-check "fmpy==$fmpy_version"
