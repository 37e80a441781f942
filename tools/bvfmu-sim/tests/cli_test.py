#!/usr/bin/env python3
"""bvfmu-sim run as a user runs it: exit status, stderr and the results CSV.

The native fixture FMU checks the host's own work exactly (step grid, input
hold, error paths); the example FMU, when given, checks the whole chain
through the Java VM against the closed-form mass-spring-damper answer.
"""

import argparse
import csv
import glob
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

ARGS = None
FIXTURE_GUID = "{00000000-0000-0000-0000-00000000F1C5}"
BINARY_FOLDER, LIBRARY_SUFFIX = ("darwin64", ".dylib") if sys.platform == "darwin" else ("linux64", ".so")


def run(*arguments, cwd=None, tmpdir=None):
    """Runs bvfmu-sim with a private TMPDIR; returns (status, stdout, stderr)."""
    env = dict(os.environ)
    env.pop("JAVA_HOME", None)
    if tmpdir is not None:
        env["TMPDIR"] = tmpdir
    done = subprocess.run([ARGS.sim, *arguments], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], [[float(v) for v in row] for row in rows[1:]]


def make_fmu_folder(root, description, binary):
    """An unpacked FMU: modelDescription.xml text and a binary path or None."""
    os.makedirs(os.path.join(root, "resources"), exist_ok=True)
    with open(os.path.join(root, "modelDescription.xml"), "w") as f:
        f.write(description)
    if binary is not None:
        os.makedirs(os.path.join(root, "binaries", BINARY_FOLDER), exist_ok=True)
        shutil.copy(binary, os.path.join(root, "binaries", BINARY_FOLDER, "fixture" + LIBRARY_SUFFIX))
    return root


def zip_folder(folder, archive):
    with zipfile.ZipFile(archive, "w") as z:
        for base, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(base, name)
                z.write(path, os.path.relpath(path, folder))
    return archive


class Workspace(unittest.TestCase):
    """A scratch folder per test, with a TMPDIR that must be empty at the end:
    bvfmu-sim removes its unpacked FMU on every way out."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="bvfmu-sim-test.")
        self.tmp = os.path.join(self.dir, "tmp")
        os.mkdir(self.tmp)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def sim(self, *arguments, cwd=None):
        result = run(*arguments, cwd=cwd or self.dir, tmpdir=self.tmp)
        self.assertEqual(os.listdir(self.tmp), [], "unpacked FMU left behind")
        self.assertNotIn("terminate called", result[2])
        return result

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def assert_fails(self, result, status, message):
        code, _, err = result
        lines = err.strip().splitlines()
        self.assertEqual(code, status, err)
        self.assertTrue(lines, "nothing on stderr")
        self.assertEqual([l for l in lines if l.startswith("bvfmu-sim: error:")], [lines[-1]], err)
        self.assertIn(message, lines[-1])


class FixtureRuns(Workspace):
    def setUp(self):
        super().setUp()
        with open(ARGS.fixture_description) as f:
            self.description = f.read()
        self.folder = make_fmu_folder(self.path("Fixture"), self.description, ARGS.fixture_binary)
        self.fmu = zip_folder(self.folder, self.path("Fixture.fmu"))

    def test_default_run_uses_the_default_experiment_and_names_the_output_by_model(self):
        code, out, err = self.sim(self.fmu)
        self.assertEqual(code, 0, err)
        self.assertEqual(out, "")
        header, rows = read_csv(self.path("Fixture_out.csv"))
        self.assertEqual(header, ["time", "y"])
        # DefaultExperiment 0..1 by 0.25; y' = k*u with start values k=2, u=1.
        self.assertEqual(rows, [[0, 0], [0.25, 0.5], [0.5, 1], [0.75, 1.5], [1, 2]])
        self.assertIn("bvfmu-sim: Fixture: 4 steps from t=0 to t=1 (simulated 1 s)", err)
        self.assertRegex(err, r"wall time [0-9.]+ s: start-up [0-9.]+ s, stepping [0-9.]+ s "
                              r"\([0-9.]+ us per step\)")

    def test_unpacked_folder_runs_like_the_archive(self):
        code, out, err = self.sim(self.folder, "--output-file", "-", "--no-progress")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines(), ["time,y", "0,0", "0.25,0.5", "0.5,1", "0.75,1.5", "1,2"])

    def test_set_overrides_start_values_and_times_come_from_the_command_line(self):
        code, _, err = self.sim(self.fmu, "--set", "k=3", "--set", "u=-0.5", "--start-time", "1",
                                "--stop-time", "2", "--step-size", "0.3", "-o", "r.csv")
        self.assertEqual(code, 0, err)
        _, rows = read_csv(self.path("r.csv"))
        times = [r[0] for r in rows]
        # Grid points from 1 + i*0.3, the last step shortened to end at 2.
        self.assertEqual(times, [1, 1.3, 1 + 2 * 0.3, 1 + 3 * 0.3, 2])
        self.assertAlmostEqual(rows[-1][1], 3 * -0.5 * 1.0, places=12)

    def test_a_long_run_ends_exactly_at_the_stop_time(self):
        code, _, err = self.sim(self.fmu, "--stop-time", "10", "--step-size", "0.001", "--record", "y,steps",
                                "-o", "r.csv")
        self.assertEqual(code, 0, err)
        header, rows = read_csv(self.path("r.csv"))
        self.assertEqual(header, ["time", "y", "steps"])
        self.assertEqual(len(rows), 10001)
        self.assertEqual(rows[-1][0], 10.0)
        self.assertEqual(rows[-1][2], 10000)
        self.assertAlmostEqual(rows[-1][1], 20.0, places=9)

    def test_input_file_values_hold_between_rows(self):
        table = [(0.0, 1.0), (0.3, 2.0), (0.3, 4.0), (0.65, -1.0)]
        text = "time,u\n" + "".join(f"{t},{u}\n" for t, u in table)
        inputs = self.write("in.csv", text)
        code, _, err = self.sim(self.fmu, "--input-file", inputs, "--step-size", "0.1", "--set", "k=1.5",
                                "--record", "u,y", "-o", "r.csv")
        self.assertEqual(code, 0, err)
        header, rows = read_csv(self.path("r.csv"))
        self.assertEqual(header, ["time", "u", "y"])
        y = 0.0
        for i, (t, u, recorded_y) in enumerate(rows):
            held = [v for (when, v) in table if when <= t + 1e-12][-1]
            # u is read after the step that used it, so it shows the row held
            # at the step's start.
            if i > 0:
                self.assertEqual(u, used_u, f"t={t}")
            self.assertAlmostEqual(recorded_y, y, places=12, msg=f"t={t}")
            used_u = held
            y += 1.5 * held * 0.1

    def test_debug_logging_prints_the_fmus_messages_with_status_and_category(self):
        code, _, err = self.sim(self.fmu, "--log-categories", "logAll, logFmiCall", "-o", "r.csv")
        self.assertEqual(code, 0, err)
        lines = err.splitlines()
        self.assertIn("[OK] [logFmiCall] Fixture: fmi2Instantiate: resources 100% at", lines)
        self.assertIn("[OK] [logAll] Fixture: category logAll on", lines)
        self.assertIn("[OK] [logAll] Fixture: category logFmiCall on", lines)
        uri = [l for l in lines if "file://" in l][0]
        self.assertRegex(uri, r"^\[OK\] \[logFmiCall\] Fixture: file://" + self.tmp + r"/bvfmu-sim\.\w+/resources$")
        quiet = self.sim(self.fmu, "-o", "r.csv")
        self.assertNotIn("[OK]", quiet[2])

    def test_an_fmi_error_mid_run_names_the_call_and_keeps_the_rows_so_far(self):
        result = self.sim(self.fmu, "--set", "failAt=0.5", "-o", "r.csv")
        self.assert_fails(result, 4, "fmi2DoStep from t=0.25 to t=0.5 returned fmi2Error")
        self.assertIn("[Error] [logError] Fixture: step reaches failAt=0.5", result[2])
        _, rows = read_csv(self.path("r.csv"))
        self.assertEqual([r[0] for r in rows], [0, 0.25])

    def test_bad_input_gets_one_line_and_its_exit_status(self):
        no_cosim = self.description.replace('<CoSimulation modelIdentifier="fixture" '
                                            'canHandleVariableCommunicationStepSize="true"/>',
                                            '<ModelExchange modelIdentifier="fixture"/>')
        self.assertNotEqual(no_cosim, self.description)
        folders = {
            "bad-xml": make_fmu_folder(self.path("bad-xml"), self.description[:200], ARGS.fixture_binary),
            "fmi1": make_fmu_folder(self.path("fmi1"), self.description.replace('fmiVersion="2.0"',
                                                                                  'fmiVersion="1.0"'),
                                    ARGS.fixture_binary),
            "no-cosim": make_fmu_folder(self.path("no-cosim"), no_cosim, ARGS.fixture_binary),
            "no-binary": make_fmu_folder(self.path("no-binary"), self.description, None),
            "not-a-library": make_fmu_folder(self.path("not-a-library"), self.description,
                                             self.write("text" + LIBRARY_SUFFIX, "not a library\n")),
            "no-fmi": make_fmu_folder(self.path("no-fmi"), self.description, ARGS.fixture_foreign_library),
            "guid": make_fmu_folder(self.path("guid"), self.description.replace(FIXTURE_GUID, "{other}"),
                                    ARGS.fixture_binary),
        }
        not_zip = self.write("text.fmu", "just text\n")
        empty_zip = self.path("empty.fmu")
        with zipfile.ZipFile(empty_zip, "w") as z:
            z.writestr("resources/readme.txt", "no model description\n")
        fmu = self.fmu
        inputs = {
            "columns": self.write("cols.csv", "time,u,y\n0,1,2\n"),
            "number": self.write("num.csv", "time,u\n0,1\n1,x\n"),
        }
        cases = [
            # (what, arguments, exit status, text in the error line)
            ("missing file", [self.path("nothing.fmu")], 2, "cannot open " + self.path("nothing.fmu")),
            ("text file", [not_zip], 2, "text.fmu is not an FMU ("),
            ("zip without description", [empty_zip], 2, "is not an FMU: the archive has no modelDescription.xml"),
            ("folder without description", [self.tmp], 2, "is not an FMU: no modelDescription.xml in it"),
            ("XML does not parse", [folders["bad-xml"]], 2, "modelDescription.xml does not parse"),
            ("FMI 1.0", [folders["fmi1"]], 2, "fmiVersion is '1.0'"),
            ("no co-simulation", [folders["no-cosim"]], 2, "does not support co-simulation"),
            ("no binary", [folders["no-binary"]], 2,
             f"has no binary for this platform (binaries/{BINARY_FOLDER}/fixture{LIBRARY_SUFFIX} is missing)"),
            ("binary not a library", [folders["not-a-library"]], 2, "cannot load"),
            ("binary without FMI", [folders["no-fmi"]], 2, "does not export fmi2GetVersion"),
            ("unknown --set name", [fmu, "--set", "mass=1"], 1, "--set mass=1: the model has no variable 'mass'"),
            ("malformed --set value", [fmu, "--set", "k=1.5x"], 1, "--set k=1.5x: '1.5x' is not a number"),
            ("--set without value", [fmu, "--set", "k"], 1, "--set 'k': expected NAME=VALUE"),
            ("--set of an output", [fmu, "--set", "y=1"], 1, "'y' has causality output"),
            ("--set of an Integer", [fmu, "--set", "n=2"], 1, "'n' is an Integer variable"),
            ("unknown --record", [fmu, "--record", "y,z"], 1, "--record z: the model has no variable 'z'"),
            ("input column not an input", [fmu, "-i", inputs["columns"]], 1,
             "column 'y' is not a Real input of the model (inputs: u)"),
            ("input value not a number", [fmu, "-i", inputs["number"]], 1, "line 3: u 'x' is not a number"),
            ("input file missing", [fmu, "-i", self.path("none.csv")], 1, "cannot read input file"),
            ("input given twice", [fmu, "-i", self.write("u.csv", "time,u\n0,1\n"), "--set", "u=2"], 1,
             "'u' is given both by --set and by the input file"),
            ("zero step", [fmu, "--step-size", "0"], 1, "the step size must be greater than 0"),
            ("stop before start", [fmu, "--start-time", "2"], 1, "the stop time is before the start time"),
            ("stop time not a number", [fmu, "--stop-time", "soon"], 1, "--stop-time 'soon' is not a number"),
            ("unknown option", [fmu, "--speed", "2"], 1, "(see --help)"),
            ("no FMU given", [], 1, "fmu is required"),
            ("output folder missing", [fmu, "-o", self.path("no/such/r.csv")], 1, "cannot write output file"),
            ("no such libjvm", [fmu, "--jvm", self.path("libjvm.so")], 3, "no such file"),
            ("VM refuses an option", [fmu, "--vm-option=-Xbogus"], 3, "the Java VM did not start"),
            ("GUID differs", [folders["guid"]], 4, "fmi2Instantiate failed"),
        ]
        for what, arguments, status, message in cases:
            with self.subTest(what):
                self.assert_fails(self.sim(*arguments, "--no-progress"), status, message)
                self.assertFalse(os.path.exists(self.path("Fixture_out.csv")), "empty results file left")


class ExampleRuns(Workspace):
    """The mass-spring-damper example through the Java VM."""

    M, D, K, F = 2.0, 0.8, 5.0, 1.5

    def setUp(self):
        if ARGS.example_fmu is None:
            self.skipTest("the example FMU is not part of this build")
        super().setUp()

    def step_response(self, t, force):
        """x and v of m x'' + d x' + k x = force from rest; underdamped."""
        m, d, k = self.M, self.D, self.K
        w = math.sqrt(k / m)
        zeta = d / (2 * math.sqrt(k * m))
        wd = w * math.sqrt(1 - zeta * zeta)
        decay = math.exp(-zeta * w * t)
        x = force / k * (1 - decay * (math.cos(wd * t) + zeta * w / wd * math.sin(wd * t)))
        v = force / k * decay * (w * w / wd) * math.sin(wd * t)
        return x, v

    def parameters(self):
        return ["--set", f"m={self.M}", "--set", f"d={self.D}", "--set", f"k={self.K}"]

    def test_step_response_matches_the_closed_form(self):
        code, _, err = self.sim(ARGS.example_fmu, *self.parameters(), "--set", f"F={self.F}",
                                "--stop-time", "4", "--step-size", "0.001", "-o", "r.csv")
        self.assertEqual(code, 0, err)
        header, rows = read_csv(self.path("r.csv"))
        self.assertEqual(header[:3], ["time", "x", "v"])
        self.assertEqual(rows[0][:3], [0, 0, 0])
        self.assertEqual(rows[-1][0], 4.0)
        for row in (rows[len(rows) // 3], rows[-1]):
            x, v = self.step_response(row[0], self.F)
            self.assertAlmostEqual(row[1], x, delta=1e-6, msg=f"x at t={row[0]}")
            self.assertAlmostEqual(row[2], v, delta=1e-6, msg=f"v at t={row[0]}")

    def test_default_run_writes_the_model_named_csv(self):
        code, _, err = self.sim(ARGS.example_fmu)
        self.assertEqual(code, 0, err)
        header, rows = read_csv(self.path("MassSpringDamper_out.csv"))
        self.assertEqual(header[:3], ["time", "x", "v"])
        self.assertGreater(len(rows), 2)
        self.assertIn("bvfmu-sim: MassSpringDamper:", err)

    def test_input_file_force_step_later_shifts_the_response(self):
        inputs = self.write("force.csv", "time,F\n0,0\n1,3\n")
        code, _, err = self.sim(ARGS.example_fmu, *self.parameters(), "-i", inputs, "--stop-time", "3",
                                "--step-size", "0.001", "-o", "r.csv")
        self.assertEqual(code, 0, err)
        _, rows = read_csv(self.path("r.csv"))
        before = [r for r in rows if r[0] <= 1.0]
        self.assertTrue(all(r[1] == 0 and r[2] == 0 for r in before))
        x, v = self.step_response(rows[-1][0] - 1.0, 3.0)
        self.assertAlmostEqual(rows[-1][1], x, delta=1e-6)
        self.assertAlmostEqual(rows[-1][2], v, delta=1e-6)

    def test_java_classes_missing_then_given_with_classpath(self):
        folder = self.path("unpacked")
        with zipfile.ZipFile(ARGS.example_fmu) as z:
            z.extractall(folder)
        os.chmod(os.path.join(folder, "binaries", BINARY_FOLDER, "libbvfmu" + LIBRARY_SUFFIX), 0o755)
        jars = glob.glob(os.path.join(folder, "resources", "*.jar"))
        self.assertTrue(jars)
        moved = os.path.join(self.dir, "jars")
        os.mkdir(moved)
        for jar in jars:
            shutil.move(jar, moved)
        result = self.sim(folder)
        self.assert_fails(result, 4, "the FMU's Java classes are not on the class path")
        self.assertIn("Cannot find Java classes", result[2])
        classpath = ":".join(glob.glob(os.path.join(moved, "*.jar")))
        code, _, err = self.sim(folder, "--classpath", classpath, "-o", "r.csv")
        self.assertEqual(code, 0, err)

    def test_wrong_guid_fails_instantiation(self):
        folder = self.path("unpacked")
        with zipfile.ZipFile(ARGS.example_fmu) as z:
            z.extractall(folder)
        os.chmod(os.path.join(folder, "binaries", BINARY_FOLDER, "libbvfmu" + LIBRARY_SUFFIX), 0o755)
        description = os.path.join(folder, "modelDescription.xml")
        with open(description) as f:
            text = f.read()
        with open(description, "w") as f:
            f.write(text.replace('guid="{', 'guid="{0', 1))
        result = self.sim(folder)
        self.assert_fails(result, 4, "fmi2Instantiate failed")
        self.assertIn("Wrong GUID", result[2])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--fixture-binary", required=True)
    parser.add_argument("--fixture-description", required=True)
    parser.add_argument("--fixture-foreign-library", required=True,
                        help="a shared library that exports no FMI functions")
    parser.add_argument("--example-fmu")
    ARGS, rest = parser.parse_known_args()
    if ARGS.example_fmu is not None and not os.path.isfile(ARGS.example_fmu):
        sys.exit(f"cli_test: example FMU {ARGS.example_fmu} not built")
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
