"""Runs the FMI4j host (pom.xml beside this file) under Maven Surefire on the
FMU, against bvfmu-sim's results of the same steps. Maven's artifacts go to
the project's own .m2 folder.

Usage: run_fmi4j_test.py --fmu MassSpringDamper.fmu --sim bvfmu-sim --work DIR --repository DIR [--mvn mvn]
Exits with 77 (skipped) when Maven is not installed.
"""

import argparse
import os
import shutil
import subprocess
import sys

SKIPPED = 77


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fmu", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--repository", required=True, help="Maven's local repository")
    parser.add_argument("--mvn", default=shutil.which("mvn"))
    args = parser.parse_args()
    if not args.mvn:
        print("skipped: Maven is not installed (scripts/setup.sh installs it)")
        return SKIPPED
    here = os.path.dirname(os.path.abspath(__file__))
    project = os.path.join(args.work, "project")
    shutil.rmtree(project, ignore_errors=True)
    shutil.copytree(here, project, ignore=shutil.ignore_patterns("*.py", "target"))
    expected = os.path.join(args.work, "expected.csv")
    subprocess.run([args.sim, args.fmu, "--no-progress", "--step-size", "0.001", "--stop-time", "2",
                    "-o", expected], check=True)
    command = [args.mvn, "-B", "-ntp", "-Dmaven.repo.local=" + args.repository,
               "-Dbvfmu.fmu=" + os.path.abspath(args.fmu), "-Dbvfmu.expected=" + expected, "test"]
    return subprocess.run(command, cwd=project).returncode


if __name__ == "__main__":
    sys.exit(main())
