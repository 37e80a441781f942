"""A model that throws at t = 7 s: bvfmu-sim's log names the model's own file
and line, for the exception and its cause, with and without --debug-logging;
so does FMPy's (with --fmpy-python, a Python with FMPy and JPype).

The model is failure/com/example/OverheatingPump.java; the lines expected are
those that carry the comments "the step's line" and "the helper's line".
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.join("com", "example", "OverheatingPump.java")


class Failure(Exception):
    pass


def run(command, expect=0):
    print("+ " + " ".join(command), flush=True)
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = done.stdout.decode("utf-8", "replace")
    if done.returncode != expect:
        raise Failure("exit status %d, not %d, of %s\n%s" % (done.returncode, expect, " ".join(command), out))
    return out


def marked_line(source, mark):
    with open(source, encoding="utf-8") as f:
        lines = [number for number, line in enumerate(f, 1) if mark in line]
    if len(lines) != 1:
        raise Failure("%s has %d lines marked %r" % (source, len(lines), mark))
    return lines[0]


FMPY_RUN = """
import glob, jpype, os, sys, zipfile
from fmpy import simulate_fmu
zipfile.ZipFile(sys.argv[1]).extractall("unpacked")
jpype.startJVM(classpath=["/usr/share/java/org.jpype.jar", *glob.glob("unpacked/resources/*.jar")],
               convertStrings=False)
try:
    simulate_fmu(os.path.abspath("unpacked"), fmi_type="CoSimulation")
except Exception as e:
    print("FMPy:", e)
    sys.exit(4)
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option in ("java", "javac", "jar-tool", "java-release", "bvfmu-jar", "sources", "library", "guid",
                   "model-identifier", "platform", "sim"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--fmpy-python")
    args = parser.parse_args()
    source = os.path.join(args.sources, SOURCE)
    step_line = marked_line(source, "the step's line")
    helper_line = marked_line(source, "the helper's line")
    work = tempfile.mkdtemp(prefix="bvfmu-model-failure-")
    try:
        classes = os.path.join(work, "classes")
        run([args.javac, "--release", args.java_release, "-cp", args.bvfmu_jar, "-d", classes, source])
        jar = os.path.join(work, "pump.jar")
        run([args.jar_tool, "--create", "--file", jar, "-C", classes, "."])
        fmu = os.path.join(work, "Pump.fmu")
        run([args.java, "-cp", args.bvfmu_jar, "brivat.vantrel.fmu.FmuTool", "package", "--name", "Pump",
             "--model-class", "com.example.OverheatingPump", "--guid", args.guid,
             "--model-identifier", args.model_identifier, "--library", args.library, "--platform", args.platform,
             "--bvfmu-jar", args.bvfmu_jar, "--jar", jar, "--output", fmu])
        wanted = ("java.lang.IllegalStateException: pump motor overheated at t=7.0 "
                  "(in com.example.OverheatingPump.step, OverheatingPump.java:%d); caused by "
                  "java.lang.ArithmeticException: temperature 7.0 K over the limit "
                  "(in com.example.OverheatingPump.checkMotor, OverheatingPump.java:%d)" % (step_line, helper_line))
        for options in ([], ["--debug-logging"]):
            out = run([args.sim, fmu, "--no-progress", "--output-file", os.path.join(work, "pump.csv")] + options,
                      expect=4)
            if wanted not in out:
                raise Failure("bvfmu-sim %s said\n%s\nwithout\n%s" % (" ".join(options), out, wanted))
        if args.fmpy_python:
            print("+ FMPy on " + fmu, flush=True)
            done = subprocess.run([args.fmpy_python, "-c", FMPY_RUN, fmu], cwd=work, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
            out = done.stdout.decode("utf-8", "replace")
            if done.returncode != 4 or wanted not in out:
                raise Failure("FMPy exited %d, saying\n%s\nwithout\n%s" % (done.returncode, out, wanted))
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("passed: the model's failure names its own lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
