"""FMPy's simulate_fmu on a Python worker thread against the main thread.

Each measurement runs in a process of its own:
  companion  no VM in the process: the FMU's companion starts one, and
             attaches each thread once, as a daemon
  jpype      JPype starts the VM (with the FMU's jars): a thread the VM does
             not know is attached and detached at every FMI call, as the
             library does in a VM the host started

Every run is one simulate_fmu of the unpacked FMU (its default experiment:
10 s at the given step size); the worker-thread runs each start a new
threading.Thread, as a host that hands a run to a pool thread per run does.
Prints the median of --runs runs of each, and the ratio worker / main.

Usage: python bench/fmpy_threads.py build/default/fmu/MassSpringDamper.fmu
           [--runs 21] [--step-size 1e-3] [--jvm libjvm.so] [--jpype-jar org.jpype.jar]
(.venv/bin/python: FMPy; Debian's python3-jpype for the jpype case)
"""

import argparse
import glob
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile


def measure(options):
    from fmpy import simulate_fmu
    if options["vm"] == "jpype":
        import jpype
        jars = sorted(glob.glob(os.path.join(options["dir"], "resources", "*.jar")))
        jpype.startJVM(options["jvm"], classpath=[options["jpype_jar"]] + jars, convertStrings=False)

    def one():
        start = time.perf_counter()
        simulate_fmu(options["dir"], fmi_type="CoSimulation", step_size=options["step"],
                     output_interval=options["step"])
        return time.perf_counter() - start

    one()  # warm-up: the VM, the JIT, the file cache
    main, worker = [], []
    for _ in range(options["runs"]):
        main.append(one())
        box = []
        thread = threading.Thread(target=lambda: box.append(one()))
        thread.start()
        thread.join()
        worker.append(box[0])
    return {"main": statistics.median(main), "worker": statistics.median(worker)}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--measure":
        print(json.dumps(measure(json.loads(sys.argv[2]))))
        return 0
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("fmu")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--step-size", type=float, default=1e-3)
    parser.add_argument("--jvm", default="/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so")
    parser.add_argument("--jpype-jar", default="/usr/share/java/org.jpype.jar")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="bvfmu-bench ") as work:
        with zipfile.ZipFile(args.fmu) as archive:
            archive.extractall(work)
        for vm in ("companion", "jpype"):
            options = {"vm": vm, "dir": work, "runs": args.runs, "step": args.step_size, "jvm": args.jvm,
                       "jpype_jar": args.jpype_jar}
            done = subprocess.run([sys.executable, os.path.abspath(__file__), "--measure", json.dumps(options)],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                print("%-9s failed: %s" % (vm, done.stderr.strip().splitlines()[-1:]))
                continue
            result = json.loads(done.stdout.strip().splitlines()[-1])
            print("%-9s main thread %.4f s, worker thread %.4f s: worker / main = %.2f"
                  % (vm, result["main"], result["worker"], result["worker"] / result["main"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
