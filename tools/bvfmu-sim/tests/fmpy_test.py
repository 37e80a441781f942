#!/usr/bin/env python3
"""bvfmu-sim beside FMPy on the suite's native types fixture: the same FMU,
the same input file, the same rows to the last bit, for events between
communication points, a tunable parameter over time, a fixed-step FMU with a
stop time off its grid, an FMU without outputs, and output intervals.

Run with the python of the project's .venv (scripts/setup-venv.sh puts FMPy
there). Exits with 77 (skipped) when FMPy is not installed."""

import argparse
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIPPED = 77
ARGS = None
BINARY_FOLDER, LIBRARY_SUFFIX = ("darwin64", ".dylib") if sys.platform == "darwin" else ("linux64", ".so")


def fmu_folder(root, description):
    os.makedirs(os.path.join(root, "binaries", BINARY_FOLDER))
    shutil.copy(ARGS.types_binary, os.path.join(root, "binaries", BINARY_FOLDER, "fixture_types" + LIBRARY_SUFFIX))
    with open(os.path.join(root, "modelDescription.xml"), "w") as f:
        f.write(description)
    return root


class SameRowsAsFmpy(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="bvfmu-sim-fmpy.")
        self.addCleanup(shutil.rmtree, self.dir, True)
        with open(ARGS.types_description) as f:
            self.description = f.read()
        self.count = 0

    def fmu(self, description=None):
        self.count += 1
        return fmu_folder(os.path.join(self.dir, f"fmu{self.count}"), description or self.description)

    def sim(self, fmu, *options):
        out = os.path.join(self.dir, "r.csv")
        done = subprocess.run([ARGS.sim, fmu, "-o", out, "--no-progress", *options], capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out, newline="") as f:
            rows = list(csv.reader(f))
        return rows[0], [[self.number_or_text(v) for v in row] for row in rows[1:]]

    @staticmethod
    def number_or_text(value):
        if isinstance(value, bytes):
            return value.decode()
        try:
            return float(value)
        except ValueError:
            return value

    def fmpy(self, fmu, names, stop, interval, table=None):
        from fmpy import simulate_fmu
        import numpy as np
        signals = None
        if table is not None:
            header, rows = table
            kinds = {"count": np.int32, "mode": np.int32, "flag": np.bool_}
            dtype = [(name, kinds.get(name, np.float64)) for name in header]
            signals = np.array([tuple(row) for row in rows], dtype=dtype)
        result = simulate_fmu(fmu, fmi_type="CoSimulation", start_time=0, stop_time=stop, output_interval=interval,
                              input=signals, output=names)
        return [[self.number_or_text(row[name]) for name in ["time"] + names] for row in result]

    def assert_same(self, ours, theirs, what):
        self.assertEqual(len(ours), len(theirs), f"{what}: {ours} != {theirs}")
        for mine, fmpy in zip(ours, theirs):
            self.assertEqual(mine, fmpy, what)

    @staticmethod
    def table_text(table):
        header, rows = table
        return ",".join(header) + "\n" + "".join(",".join(str(v) for v in row) + "\n" for row in rows)

    def test_input_events_and_tunable_parameters(self):
        # (what, input table); the grid is 0.25 from 0 to 1.
        cases = [
            ("a discrete Real input between points", (["time", "ud"], [(0, 0.0), (0.3, 2.0), (1, 2.0)])),
            ("an Integer input between points", (["time", "count"], [(0, 1), (0.6, 3), (1, 3)])),
            ("a jump of a continuous input", (["time", "u"], [(0, 0.0), (0.6, 0.0), (0.6, 1.0), (1, 1.0)])),
            ("a ramp that bends between points", (["time", "u"], [(0, 0.0), (0.6, 1.2), (1, 1.2)])),
            ("a tunable parameter over time", (["time", "gain"], [(0, 1.0), (0.5, 3.0), (0.6, 0.0), (1, 0.0)])),
            ("all at once", (["time", "u", "ud", "count", "gain"],
                             [(0, 0.0, 0.0, 0, 1.0), (0.35, 0.5, 1.0, 2, 2.0), (0.35, 1.5, 1.0, 2, 2.0),
                              (0.8, 1.0, 3.0, 5, 0.5), (1, 1.0, 3.0, 5, 0.5)])),
        ]
        fmu = self.fmu()
        names = ["level", "area", "areaD", "countTwice", "gainArea", "steps"]
        for what, table in cases:
            with self.subTest(what):
                path = os.path.join(self.dir, "in.csv")
                with open(path, "w") as f:
                    f.write(self.table_text(table))
                header, ours = self.sim(fmu, "-i", path, "--record", ",".join(names))
                self.assertEqual(header, ["time"] + names)
                self.assert_same(ours, self.fmpy(fmu, names, 1.0, 0.25, table), what)

    def test_a_fixed_step_fmu_with_the_stop_time_off_its_grid(self):
        fmu = self.fmu(self.description.replace('canHandleVariableCommunicationStepSize="true"',
                                                'canHandleVariableCommunicationStepSize="false"'))
        names = ["level", "steps", "lastStep"]
        _, ours = self.sim(fmu, "--stop-time", "1.1", "--record", ",".join(names))
        self.assert_same(ours, self.fmpy(fmu, names, 1.1, 0.25), "fixed step")

    def test_an_fmu_without_outputs(self):
        quiet = re.sub(r"<Outputs>.*?</Outputs>", "", self.description.replace('causality="output"',
                                                                              'causality="local"'), flags=re.S)
        fmu = self.fmu(quiet)
        header, ours = self.sim(fmu)
        self.assertIn("level", header)
        # FMPy records no Strings: the other columns side by side.
        kept = [i for i, name in enumerate(header) if name not in ("label", "echo")]
        ours = [[row[i] for i in kept] for row in ours]
        self.assert_same(ours, self.fmpy(fmu, [header[i] for i in kept[1:]], 1.0, 0.25), "no outputs")

    def test_output_intervals(self):
        fmu = self.fmu()
        names = ["level", "steps"]
        # FMPy's output interval is its communication step: bvfmu-sim's step
        # size, with rows at every step by default.
        for interval in ("0.1", "0.5"):
            with self.subTest(interval):
                _, ours = self.sim(fmu, "--step-size", interval, "--record", ",".join(names))
                self.assert_same(ours, self.fmpy(fmu, names, 1.0, float(interval)), f"interval {interval}")
        # Fine steps, coarse rows: FMPy's rows of the fine run at the coarse
        # points, row for row.
        _, ours = self.sim(fmu, "--step-size", "0.05", "--output-interval", "0.25", "--record", ",".join(names))
        fine = self.fmpy(fmu, names, 1.0, 0.05)
        self.assert_same(ours, [row for i, row in enumerate(fine) if i % 5 == 0], "fine steps, coarse rows")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--types-binary", required=True)
    parser.add_argument("--types-description", required=True)
    ARGS, rest = parser.parse_known_args()
    try:
        import fmpy  # noqa: F401
    except ImportError as e:
        print("skipped: %s (scripts/setup-venv.sh installs FMPy into .venv)" % e)
        sys.exit(SKIPPED)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
