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
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings
import zipfile

ARGS = None
FIXTURE_GUID = "{00000000-0000-0000-0000-00000000F1C5}"
BINARY_FOLDER, LIBRARY_SUFFIX = ("darwin64", ".dylib") if sys.platform == "darwin" else ("linux64", ".so")


def run(*arguments, cwd=None, tmpdir=None, env_extra=None):
    """Runs bvfmu-sim with a private TMPDIR; returns (status, stdout, stderr)."""
    env = dict(os.environ)
    env.pop("JAVA_HOME", None)
    if tmpdir is not None:
        env["TMPDIR"] = tmpdir
    env.update(env_extra or {})
    done = subprocess.run([ARGS.sim, *arguments], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], [[float(v) for v in row] for row in rows[1:]]


def make_fmu_folder(root, description, binary, identifier="fixture"):
    """An unpacked FMU: modelDescription.xml text and a binary path or None."""
    os.makedirs(os.path.join(root, "resources"), exist_ok=True)
    with open(os.path.join(root, "modelDescription.xml"), "w") as f:
        f.write(description)
    if binary is not None:
        os.makedirs(os.path.join(root, "binaries", BINARY_FOLDER), exist_ok=True)
        shutil.copy(binary, os.path.join(root, "binaries", BINARY_FOLDER, identifier + LIBRARY_SUFFIX))
    return root


def read_rows(path):
    """The results CSV as texts: header, rows."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def tree(root):
    """Every file and folder under root, relative to it."""
    found = set()
    for base, folders, files in os.walk(root):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(base, name), root))
    return found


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

    def sim(self, *arguments, cwd=None, env_extra=None):
        result = run(*arguments, cwd=cwd or self.dir, tmpdir=self.tmp, env_extra=env_extra)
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

    def test_input_file_values_hold_between_rows_and_steps_end_at_events_with_a_row(self):
        table = [(0.0, 1.0), (0.3, 2.0), (0.3, 4.0), (0.65, -1.0)]
        text = "time,u\n" + "".join(f"{t},{u}\n" for t, u in table)
        inputs = self.write("in.csv", text)
        code, _, err = self.sim(self.fmu, "--input-file", inputs, "--step-size", "0.1", "--set", "k=1.5",
                                "--input-interpolation", "hold", "--record", "u,y,steps", "-o", "r.csv")
        self.assertEqual(code, 0, err)
        header, rows = read_csv(self.path("r.csv"))
        self.assertEqual(header, ["time", "u", "y", "steps"])
        self.assertEqual([r[0] for r in rows], [0, 0.1, 0.2, 0.1 * 3, 0.4, 0.5, 0.1 * 6, 0.65, 0.7000000000000001,
                                                0.8, 0.9, 1])
        # The step from 0.6 to 0.7 ends at 0.65, where u changes, with a row
        # there, and goes on from there: 11 steps, and y = 1.5 * integral of u
        # held.
        self.assertEqual(rows[-1][3], 11)
        y = {0.1: 1.5 * 0.1, 0.3: 1.5 * 0.3, 0.6: 1.5 * (0.3 + 4 * 0.3), 0.7: 1.5 * (0.3 + 4 * 0.35 - 0.05),
             1.0: 1.5 * (0.3 + 4 * 0.35 - 0.35)}
        for t, expected in y.items():
            row = [r for r in rows if abs(r[0] - t) < 1e-9][0]
            self.assertAlmostEqual(row[2], expected, places=12, msg=f"t={t}")
        # u read after a step shows the value set at its start.
        self.assertEqual([r[1] for r in rows], [1, 1, 1, 1, 4, 4, 4, 4, -1, -1, -1, -1])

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
        # 1500 problems that do not block a run, then one that does: past the
        # 1000 problems a list keeps.
        past_the_cut = (self.description
                        .replace("<LogCategories>",
                                 "<UnitDefinitions>" + '<Unit name="K"/>' * 1501 + "</UnitDefinitions><LogCategories>")
                        .replace('name="u" valueReference="1"', 'name="u" valueReference="-1"'))
        self.assertEqual(past_the_cut.count('valueReference="-1"'), 1)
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
            "past-the-cut": make_fmu_folder(self.path("past-the-cut"), past_the_cut, ARGS.fixture_binary),
            # As validate and info, a run reads at most 64 MiB of it.
            "huge-description": make_fmu_folder(self.path("huge-description"),
                                                self.description + " " * (64 << 20), ARGS.fixture_binary),
        }
        not_zip = self.write("text.fmu", "just text\n")
        empty_zip = self.path("empty.fmu")
        with zipfile.ZipFile(empty_zip, "w") as z:
            z.writestr("resources/readme.txt", "no model description\n")
        fmu = self.fmu
        inputs = {
            "columns": self.write("cols.csv", "time,u,y\n0,1,2\n"),
            "number": self.write("num.csv", "time,u\n0,1\n1,x\n"),
            "profile": self.write("profile.csv", "time,u\n0,1\n"),
        }
        kept = {path: pathlib.Path(path).read_bytes() for path in (fmu, inputs["profile"])}
        cases = [
            # (what, arguments, exit status, text in the error line)
            ("missing file", [self.path("nothing.fmu")], 2, "cannot open " + self.path("nothing.fmu")),
            ("text file", [not_zip], 2, "text.fmu is not an FMU ("),
            ("zip without description", [empty_zip], 2, "is not an FMU: the archive has no modelDescription.xml"),
            ("folder without description", [self.tmp], 2, "is not an FMU: no modelDescription.xml in it"),
            ("XML does not parse", [folders["bad-xml"]], 2, "modelDescription.xml:3: does not parse as XML"),
            ("FMI 1.0", [folders["fmi1"]], 2, "fmiVersion is '1.0'"),
            ("model description over 64 MiB", [folders["huge-description"]], 2,
             "huge-description: modelDescription.xml is larger than 64 MiB"),
            ("blocking problem past 1000 others", [folders["past-the-cut"]], 2,
             "modelDescription.xml:15: variable 'u': valueReference '-1' is not an unsigned 32-bit number"),
            ("no co-simulation", [folders["no-cosim"]], 2, "no CoSimulation element: the FMU does not offer co-simulation"),
            ("no binary", [folders["no-binary"]], 2,
             f"has no binary for this platform (binaries/{BINARY_FOLDER}/fixture{LIBRARY_SUFFIX} is missing)"),
            ("binary not a library", [folders["not-a-library"]], 2, "cannot load"),
            ("binary without FMI", [folders["no-fmi"]], 2, "does not export fmi2GetVersion"),
            ("unknown --set name", [fmu, "--set", "mass=1"], 1, "--set mass=1: the model has no variable 'mass'"),
            ("malformed --set value", [fmu, "--set", "k=1.5x"], 1, "--set k=1.5x: '1.5x' is not a number"),
            ("--set without value", [fmu, "--set", "k"], 1, "--set 'k': expected NAME=VALUE"),
            ("--set of an output", [fmu, "--set", "y=1"], 1, "'y' has causality output"),
            ("--set of an Integer not an integer", [fmu, "--set", "n=2.5"], 1,
             "--set n=2.5: '2.5' is not an integer (n is an Integer variable)"),
            ("unknown --record", [fmu, "--record", "y,z"], 1, "--record z: the model has no variable 'z'"),
            ("input column not an input", [fmu, "-i", inputs["columns"]], 1,
             "column 'y' is not an input or a tunable parameter of the model (inputs: u)"),
            ("input value not a number", [fmu, "-i", inputs["number"]], 1, "line 3: u 'x' is not a number"),
            ("input file missing", [fmu, "-i", self.path("none.csv")], 1, "cannot read input file"),
            ("input file a folder", [fmu, "-i", self.tmp], 1, f"cannot read input file {self.tmp}: Is a directory"),
            ("output file the FMU", [fmu, "-o", fmu], 1, f"output file {fmu} is the FMU itself"),
            ("output file the input file", [fmu, "-i", inputs["profile"], "-o", inputs["profile"]], 1,
             f"output file {inputs['profile']} is the input file"),
            ("input given twice", [fmu, "-i", self.write("u.csv", "time,u\n0,1\n"), "--set", "u=2"], 1,
             "'u' is given both by --set and by the input file"),
            ("zero step", [fmu, "--step-size", "0"], 1, "the step size must be greater than 0"),
            ("stop before start", [fmu, "--start-time", "2"], 1, "the stop time is before the start time"),
            ("stop time not a number", [fmu, "--stop-time", "soon"], 1, "--stop-time 'soon' is not a number"),
            ("unknown option", [fmu, "--speed", "2"], 1, "unknown option '--speed' (see --help)"),
            ("misspelt option", [fmu, "--stoptime", "5"], 1,
             "unknown option '--stoptime' (did you mean '--stop-time'?) (see --help)"),
            ("arguments beyond the FMU", [fmu, "extra1", "extra2"], 1, "unexpected arguments 'extra1' 'extra2'"),
            ("timeout not positive", [fmu, "--timeout", "0"], 1,
             "--timeout '0' is not a number of seconds greater than 0"),
            ("tolerance not positive", [fmu, "--relative-tolerance", "-1e-6"], 1,
             "--relative-tolerance '-1e-6' is not a number greater than 0"),
            ("unknown interpolation", [fmu, "--input-interpolation", "cubic"], 1,
             "--input-interpolation 'cubic': expected hold or linear"),
            ("unpack limit not a count", [fmu, "--unpack-size-limit", "1.5M"], 1,
             "--unpack-size-limit '1.5M' is not a count greater than 0"),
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
        for path, content in kept.items():
            self.assertEqual(pathlib.Path(path).read_bytes(), content, path + " was written to")


class ExperimentRefusals(Workspace):
    """A DefaultExperiment that cannot be run is the FMU's fault; the same from the command line is the user's."""

    def setUp(self):
        super().setUp()
        with open(ARGS.fixture_description) as f:
            self.description = f.read()

    def test_times_that_cannot_be_run(self):
        experiment = '<DefaultExperiment startTime="0" stopTime="1" stepSize="0.25"/>'
        self.assertIn(experiment, self.description)
        cases = [
            # (what, DefaultExperiment, extra arguments, exit status, text in the error line)
            ("not-a-number times", '<DefaultExperiment startTime="NaN" stopTime="NaN" stepSize="0.25"/>', [], 2,
             "the model description's DefaultExperiment: cannot run from t=nan to t=nan in steps of 0.25: "
             "the times and the step size must be finite numbers"),
            ("infinite stop", '<DefaultExperiment startTime="0" stopTime="INF" stepSize="0.25"/>', [], 2,
             "must be finite numbers"),
            ("stop before start", '<DefaultExperiment startTime="2" stopTime="1" stepSize="0.25"/>', [], 2,
             "DefaultExperiment: cannot run from t=2 to t=1 in steps of 0.25: the stop time is before the start time"),
            ("step too small for the time", '<DefaultExperiment startTime="1e16" stopTime="1.0000000000000002e16" '
             'stepSize="1"/>', [], 2, "the step size is below the spacing of floating-point times"),
            ("too many rows", '<DefaultExperiment startTime="0" stopTime="1" stepSize="1e-12"/>', [], 2,
             "makes 1000000000000 rows, more than 10000000: give --stop-time, --step-size or --output-interval"),
            ("the same from the command line", experiment,
             ["--start-time", "1e16", "--stop-time", "1.0000000000000002e16", "--step-size", "1"], 1,
             "bvfmu-sim: error: cannot run from t=1e+16"),
        ]
        for what, element, arguments, status, message in cases:
            with self.subTest(what):
                folder = make_fmu_folder(self.path(what.replace(" ", "-")),
                                         self.description.replace(experiment, element), ARGS.fixture_binary)
                self.assert_fails(self.sim(folder, *arguments, "--no-progress"), status, message)

    def test_a_default_tolerance_that_is_no_tolerance_is_not_passed_on(self):
        experiment = '<DefaultExperiment startTime="0" stopTime="1" stepSize="0.25"/>'
        folder = make_fmu_folder(self.path("tolerance"), self.description.replace(
            experiment, '<DefaultExperiment startTime="0" stopTime="1" stepSize="0.25" tolerance="NaN"/>'),
            ARGS.fixture_binary)
        code, out, err = self.sim(folder, "--fmi-logging", "-o", "-")
        self.assertEqual(code, 0, err)
        self.assertIn("DefaultExperiment tolerance nan is not a number greater than 0: the FMU is given none", err)
        self.assertIn("toleranceDefined=fmi2False", out + err)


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
        inputs = self.write("force.csv", "time,F\n0,0\n1,0\n1,3\n")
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

    def test_the_java_vm_is_one_new_enough_for_the_fmu(self):
        def fake_home(name, version):
            """A runtime folder whose release file says version; its libjvm is no library."""
            home = self.path(name)
            os.makedirs(os.path.join(home, "lib", "server"))
            with open(os.path.join(home, "release"), "w") as f:
                f.write(f'IMPLEMENTOR="nobody"\nJAVA_VERSION="{version}"\n')
            with open(os.path.join(home, "lib", "server", "libjvm" + LIBRARY_SUFFIX), "w") as f:
                f.write("not a library\n")
            return home

        def unpacked(name, release):
            folder = self.path(name)
            with zipfile.ZipFile(ARGS.example_fmu) as z:
                z.extractall(folder)
            for binary in glob.glob(os.path.join(folder, "binaries", BINARY_FOLDER, "*")):
                os.chmod(binary, 0o755)
            if release is not None:
                properties = os.path.join(folder, "resources", "model.properties")
                with open(properties) as f:
                    lines = [l for l in f.read().splitlines() if not l.startswith("model.java.release=")]
                with open(properties, "w") as f:
                    f.write("\n".join(lines + [f"model.java.release={release}", ""]))
            return folder

        newer = fake_home("java-99", "99.0.1")
        older = fake_home("java-11", "11.0.2")
        needs_99 = unpacked("needs-99", 99)
        as_built = unpacked("as-built", None)
        # The runtime bvfmu-sim was built with comes first while it is new enough.
        code, _, err = self.sim(as_built, "--stop-time", "0.01", "-o", "r.csv", env_extra={"JAVA_HOME": newer})
        self.assertEqual(code, 0, err)
        # An FMU that needs a newer one gets JAVA_HOME's.
        self.assert_fails(self.sim(needs_99, env_extra={"JAVA_HOME": newer}), 3,
                          "cannot load the Java VM library " + os.path.join(newer, "lib", "server", "libjvm"))
        # Neither new enough: the one built with, and the FMU says why it cannot run there.
        result = self.sim(needs_99, env_extra={"JAVA_HOME": older})
        self.assert_fails(result, 4, "fmi2Instantiate")
        self.assertIn("older than the Java 99 this FMU needs", result[2])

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


class TypedRuns(Workspace):
    """The fixture with a variable of every type: values checked against what
    the test computes from the model's equations and the input rules."""

    OUTPUTS = ["level", "area", "areaD", "guessSeen", "countTwice", "steps", "modeOut", "notFlag", "echo",
               "gainArea"]

    def setUp(self):
        super().setUp()
        with open(ARGS.types_description) as f:
            self.description = f.read()
        self.folder = make_fmu_folder(self.path("Types"), self.description, ARGS.types_binary, "fixture_types")
        self.fmu = zip_folder(self.folder, self.path("Types.fmu"))

    def run_types(self, *arguments, fmu=None):
        code, _, err = self.sim(fmu or self.fmu, "-o", "r.csv", *arguments)
        self.assertEqual(code, 0, err)
        header, rows = read_rows(self.path("r.csv"))
        return header, [dict(zip(header, row)) for row in rows], err

    def column(self, rows, name, kind=float):
        return [kind(row[name]) for row in rows]

    def test_default_run_records_every_output_of_every_type(self):
        header, rows, _ = self.run_types()
        self.assertEqual(header, ["time"] + self.OUTPUTS)
        self.assertEqual(self.column(rows, "time"), [0, 0.25, 0.5, 0.75, 1])
        self.assertEqual(self.column(rows, "level"), [1 - 0.5 * t for t in (0, 0.25, 0.5, 0.75, 1)])
        self.assertEqual([r["steps"] for r in rows], ["0", "1", "2", "3", "4"])
        self.assertEqual({r["modeOut"] for r in rows}, {"1"})
        self.assertEqual({r["notFlag"] for r in rows}, {"1"})
        self.assertEqual({r["echo"] for r in rows}, {"a!"})
        self.assertEqual({r["countTwice"] for r in rows}, {"0"})

    def test_set_takes_every_type_and_initial_exact_and_approx_variables(self):
        _, rows, _ = self.run_types("--set", "level=5", "--set", "rate=2", "--set", "guess=3", "--set", "count=4",
                                    "--set", "mode=auto", "--set", "flag=true", "--set", "label=x, \"y\"")
        self.assertEqual(self.column(rows, "level"), [5 - 2 * t for t in (0, 0.25, 0.5, 0.75, 1)])
        self.assertEqual(set(self.column(rows, "guessSeen")), {3})
        self.assertEqual({r["countTwice"] for r in rows}, {"8"})
        self.assertEqual({r["modeOut"] for r in rows}, {"3"})
        self.assertEqual({r["notFlag"] for r in rows}, {"0"})
        self.assertEqual({r["echo"] for r in rows}, {'x, "y"!'})

    def test_set_refusals_name_the_rule_or_the_expected_form(self):
        rule = "before initialization FMI 2.0 lets a host set only inputs and variables with initial exact or approx"
        cases = [
            ("area=1", "'area' has causality output and initial calculated; " + rule),
            ("lastStep=1", "'lastStep' has causality local and initial calculated; " + rule),
            ("g=9", "'g' is a constant; FMI 2.0 lets a host set no constant"),
            ("count=1.5", "--set count=1.5: '1.5' is not an integer (count is an Integer variable)"),
            ("mode=full", "'full' is not an integer or an item name of its type (mode is an Enumeration variable)"),
            ("flag=yes", "'yes' is not true, false, 1 or 0 (flag is a Boolean variable)"),
            ("rate=fast", "'fast' is not a number (rate is a Real variable)"),
        ]
        for assignment, message in cases:
            with self.subTest(assignment):
                self.assert_fails(self.sim(self.fmu, "--set", assignment, "-o", "r.csv"), 1, message)

    def test_input_file_with_a_column_of_every_input_type(self):
        inputs = self.write("in.csv", 'time,u,ud,count,mode,flag,label\n'
                                      '0,0,0,1,1,false,a\n'
                                      '0.5,1,2,2,on,true,"b,c"\n'
                                      '1,1,2,3,3,0,d\n')
        _, rows, _ = self.run_types("-i", inputs)
        # u (continuous) ramps 0 -> 1 over [0, 0.5]; ud (discrete) holds 0 then 2.
        # Each step holds the value at its start: u = 0, 0.5, 1, 1; ud = 0, 0, 2, 2.
        self.assertAlmostEqual(float(rows[-1]["area"]), 0.25 * (0 + 0.5 + 1 + 1), places=15)
        self.assertAlmostEqual(float(rows[-1]["areaD"]), 0.25 * (0 + 0 + 2 + 2), places=15)
        # The discrete outputs show the inputs of the step that ended there.
        self.assertEqual([r["countTwice"] for r in rows], ["2", "2", "2", "4", "4"])
        self.assertEqual([r["modeOut"] for r in rows], ["1", "1", "1", "2", "2"])
        self.assertEqual([r["notFlag"] for r in rows], ["1", "1", "1", "0", "0"])
        self.assertEqual([r["echo"] for r in rows], ["a!", "a!", "a!", "b,c!", "b,c!"])

    def test_input_changes_between_communication_points_take_effect_when_they_happen(self):
        # (rows, options, expected area at 1, expected steps, row times): the
        # grid is 0.25. An event (a jump, a change of a held input) ends the
        # step with a row there; a row where an interpolated input only bends
        # is none: interpolation gives its values at the points.
        pulse = [0, 0.25, 0.3, 0.35, 0.5, 0.75, 1]
        cases = [
            ("pulse shorter than a step, held", "time,u\n0,0\n0.3,0\n0.3,1\n0.35,1\n0.35,0\n",
             ["--input-interpolation", "hold"], 0.05, 6, pulse),
            ("pulse shorter than a step, default", "time,u\n0,0\n0.3,0\n0.3,1\n0.35,1\n0.35,0\n", [], 0.05, 6,
             pulse),
            # A ramp to t=0.6, then held: u = 0, 0.5, 1, 1.2 at the points.
            ("ramp ending off the grid", "time,u\n0,0\n0.6,1.2\n", [],
             0.25 * 0 + 0.25 * 0.5 + 0.25 * 1.0 + 0.25 * 1.2, 4, [0, 0.25, 0.5, 0.75, 1]),
            ("ramp held", "time,u\n0,0\n0.6,1.2\n", ["--input-interpolation", "hold"], 0.4 * 1.2, 5,
             [0, 0.25, 0.5, 0.6, 0.75, 1]),
        ]
        for what, table, options, area, steps, times in cases:
            with self.subTest(what):
                _, rows, _ = self.run_types("-i", self.write("in.csv", table), *options)
                self.assertEqual(self.column(rows, "time"), times)
                self.assertAlmostEqual(float(rows[-1]["area"]), area, places=14)
                self.assertEqual(rows[-1]["steps"], str(steps))

    def test_discrete_real_inputs_are_linear_only_when_asked(self):
        inputs = self.write("in.csv", "time,ud\n0,0\n1,4\n")
        _, rows, _ = self.run_types("-i", inputs)
        self.assertEqual(float(rows[-1]["areaD"]), 0.0)
        _, rows, _ = self.run_types("-i", inputs, "--input-interpolation", "linear")
        self.assertAlmostEqual(float(rows[-1]["areaD"]), 0.25 * (0 + 1 + 2 + 3), places=14)

    def test_an_fmu_that_cannot_vary_its_step_keeps_the_grid_with_a_warning(self):
        fixed = self.description.replace('canHandleVariableCommunicationStepSize="true"',
                                         'canHandleVariableCommunicationStepSize="false"')
        folder = make_fmu_folder(self.path("Fixed"), fixed, ARGS.types_binary, "fixture_types")
        _, rows, err = self.run_types("-i", self.write("in.csv", "time,u\n0,0\n0.3,0\n0.3,1\n0.35,1\n0.35,0\n"),
                                      fmu=folder)
        self.assertIn("events between communication points take effect at the next point", err)
        self.assertEqual(rows[-1]["steps"], "4")
        self.assertEqual(float(rows[-1]["area"]), 0.0)

    def test_an_fmu_that_ends_itself_ends_the_run_normally(self):
        # (what, endAt, options, row times, steps at the last row, (where it
        # ended, the start of the step that ended it) or None for a run that
        # reaches the stop time, steps counted). The fixture ends in the step
        # that passes endAt; endAt on a row's time lets the step to that row
        # complete, and the next one ends at once, where the row already is:
        # the results get one row per time, also when the FMU's time is a
        # rounding error after the row's.
        fine = ["--step-size", "0.2", "--output-interval", "0.25"]
        event = ["-i", self.write("in.csv", "time,count\n0,1\n0.6,3\n")]
        cases = [
            ("between rows", "0.6", [], [0, 0.25, 0.5, 0.6], "3", ("0.6", "0.5"), 3),
            ("on a row", "0.5", [], [0, 0.25, 0.5], "2", ("0.5", "0.5"), 3),
            ("a rounding error after a row", "0.5000000000000001", [], [0, 0.25, 0.5], "2",
             ("0.5000000000000001", "0.5"), 3),
            ("on an output point between communication points", "0.25", fine, [0, 0.25], "2", ("0.25", "0.25"),
             3),
            ("on an event's row", "0.6", event, [0, 0.25, 0.5, 0.6], "3", ("0.6", "0.6"), 4),
            ("at the stop time", "1", [], [0, 0.25, 0.5, 0.75, 1], "4", None, 4),
        ]
        for what, end_at, options, times, last_steps, ended, steps in cases:
            with self.subTest(what):
                _, rows, err = self.run_types("--set", "endAt=" + end_at, *options)
                self.assertEqual(self.column(rows, "time"), times)
                self.assertEqual(rows[-1]["steps"], last_steps)
                for row in rows:
                    self.assertAlmostEqual(float(row["level"]), 1 - 0.5 * float(row["time"]), places=15)
                if ended is None:
                    self.assertNotIn("ended the simulation itself", err)
                    self.assertIn(f"{steps} steps from t=0 to t=1 ", err)
                    continue
                at, start = ended
                self.assertIn(f"bvfmu-sim: Types ended the simulation itself at t={at} (fmi2DoStep from "
                              f"t={start} returned fmi2Discard, fmi2Terminated is true)", err)
                self.assertIn(f"{steps} steps from t=0 to t={at} ", err)

    def test_a_discard_without_termination_stays_a_failure(self):
        result = self.sim(self.fmu, "--set", "discardAt=0.6", "-o", "r.csv")
        self.assert_fails(result, 4, "fmi2DoStep from t=0.5 to t=0.75 returned fmi2Discard")
        _, rows = read_rows(self.path("r.csv"))
        self.assertEqual([r[0] for r in rows], ["0", "0.25", "0.5"])

    def test_a_step_that_warns_completes_and_the_run_goes_on(self):
        # (what, options, warnAt, the step that warns as (start, size), row
        # times, steps). fmi2Warning is a step done: its results count, the
        # run goes on to the stop time and succeeds; the FMU's message comes
        # through the logger and the trace shows the status, and bvfmu-sim
        # adds nothing of its own.
        grid = [0, 0.25, 0.5, 0.75, 1]
        cases = [
            ("a step between rows", [], "0.6", ("0.5", "0.25"), grid, 4),
            ("the last step", [], "0.9", ("0.75", "0.25"), grid, 4),
            ("a step without a row after it", ["--step-size", "0.125", "--output-interval", "0.5"], "0.3",
             ("0.25", "0.125"), [0, 0.5, 1], 8),
        ]
        for what, options, warn_at, (start, size), times, steps in cases:
            with self.subTest(what):
                _, rows, err = self.run_types("--set", "warnAt=" + warn_at, "--fmi-logging", *options)
                self.assertEqual(self.column(rows, "time"), times)
                for row in rows:
                    self.assertAlmostEqual(float(row["level"]), 1 - 0.5 * float(row["time"]), places=15)
                self.assertEqual(rows[-1]["steps"], str(steps))
                self.assertIn(f"bvfmu-sim: Types: {steps} steps from t=0 to t=1 ", err)
                warned = (f"[FMI] fmi2DoStep(currentCommunicationPoint={start}, communicationStepSize={size}, "
                          "noSetFMUStatePriorToCurrentPoint=fmi2True) -> fmi2Warning")
                message = (f"[Warning] [logStatusWarning] Types: step from t={float(start):g} to "
                           f"t={float(start) + float(size):g} passes warnAt={warn_at}")
                lines = err.splitlines()
                self.assertEqual([l for l in lines if "arning" in l], [message, warned], err)
                self.assertNotIn("error", err)
                steps_traced = [l for l in lines if l.startswith("[FMI] fmi2DoStep(")]
                self.assertEqual(len(steps_traced), steps)
                self.assertEqual(lines.index(message) + 1, lines.index(warned))

    def test_fmi_logging_traces_every_call_with_arguments_and_status(self):
        _, _, err = self.run_types("--fmi-logging", "--relative-tolerance", "1e-5", "--stop-time", "0.25",
                                   "--set", "label=hi")
        trace = [line for line in err.splitlines() if line.startswith("[FMI] ")]
        self.assertEqual(trace[0], '[FMI] fmi2GetVersion() -> "2.0"')
        trace = trace[1:]
        expected = [
            '[FMI] fmi2Instantiate(instanceName="Types", fmuType=fmi2CoSimulation, '
            'fmuGUID="{00000000-0000-0000-0000-00000000F1C6}", fmuResourceLocation="file://',
            "[FMI] fmi2SetupExperiment(toleranceDefined=fmi2True, tolerance=1e-05, startTime=0, "
            "stopTimeDefined=fmi2True, stopTime=0.25) -> fmi2OK",
            "[FMI] fmi2SetReal(vr=[1, 6, 7, 12, 13, 15], value=[0.5, -1, -1, 0, 1, -1]) -> fmi2OK",
            "[FMI] fmi2EnterInitializationMode() -> fmi2OK",
            "[FMI] fmi2SetReal(vr=[2, 4], value=[0, 0]) -> fmi2OK",
            "[FMI] fmi2SetInteger(vr=[0, 3], value=[0, 1]) -> fmi2OK",
            "[FMI] fmi2SetBoolean(vr=[0], value=[fmi2False]) -> fmi2OK",
            '[FMI] fmi2SetString(vr=[0], value=["a"]) -> fmi2OK',
            '[FMI] fmi2SetString(vr=[0], value=["hi"]) -> fmi2OK',
            "[FMI] fmi2ExitInitializationMode() -> fmi2OK",
            "[FMI] fmi2GetReal(vr=[0, 3, 5, 9, 14], value=[1, 0, 0, 0, 0]) -> fmi2OK",
            "[FMI] fmi2GetInteger(vr=[1, 2, 4], value=[0, 0, 1]) -> fmi2OK",
            "[FMI] fmi2GetBoolean(vr=[1], value=[fmi2True]) -> fmi2OK",
            '[FMI] fmi2GetString(vr=[1], value=["hi!"]) -> fmi2OK',
            "[FMI] fmi2DoStep(currentCommunicationPoint=0, communicationStepSize=0.25, "
            "noSetFMUStatePriorToCurrentPoint=fmi2True) -> fmi2OK",
        ]
        self.assertEqual(len(trace), len(expected) + 6, err)
        self.assertTrue(trace[0].startswith(expected[0] + self.tmp + "/bvfmu-sim."), trace[0])
        self.assertIn('/resources", visible=fmi2False, loggingOn=fmi2False) -> 0x', trace[0])
        self.assertRegex(trace[0], r" -> 0x[0-9a-f]+$")
        self.assertEqual(trace[1:len(expected)], expected[1:])
        self.assertEqual(trace[-2:], ["[FMI] fmi2Terminate() -> fmi2OK", "[FMI] fmi2FreeInstance() -> void"])
        quiet = self.run_types("--stop-time", "0.25")[2]
        self.assertNotIn("[FMI]", quiet)

    def test_the_default_experiments_tolerance_is_passed_unless_one_is_given(self):
        with_tolerance = self.description.replace('stepSize="0.25"/>', 'stepSize="0.25" tolerance="1e-7"/>')
        folder = make_fmu_folder(self.path("Tol"), with_tolerance, ARGS.types_binary, "fixture_types")
        for options, shown in [([], "toleranceDefined=fmi2True, tolerance=1e-07,"),
                               (["--relative-tolerance", "0.001"], "toleranceDefined=fmi2True, tolerance=0.001,")]:
            err = self.run_types("--fmi-logging", *options, fmu=folder)[2]
            self.assertIn("[FMI] fmi2SetupExperiment(" + shown, err)
        err = self.run_types("--fmi-logging")[2]
        self.assertIn("[FMI] fmi2SetupExperiment(toleranceDefined=fmi2False, tolerance=0,", err)

    def test_timeout_stops_the_run_and_keeps_the_rows_so_far(self):
        # Steps of 50 ms stop between steps; a step of 10 s is cut short by
        # the watchdog a second after the deadline.
        cases = [("between steps", "0.05", "--step-size=0.01", "timeout: stopped at t="),
                 ("inside a step", "10", "--step-size=0.25", "an FMI call was still running")]
        for what, delay, step, message in cases:
            with self.subTest(what):
                result = self.sim(self.fmu, "--set", "stepDelay=" + delay, step, "--timeout", "2",
                                  "-o", "r.csv")
                self.assertEqual(result[0], 5, result[2])
                self.assertIn(message, result[2])
                _, rows = read_rows(self.path("r.csv"))
                self.assertGreaterEqual(len(rows), 1)
                self.assertLess(len(rows), 101)

    def test_version_and_help(self):
        code, out, _ = self.sim("--version")
        self.assertEqual(code, 0)
        self.assertRegex(out.strip(), r"^bvfmu-sim \d+\.\d+\.\d+ \(FMI 2\.0 co-simulation\)$")
        code, out, _ = self.sim("--help")
        self.assertEqual(code, 0)
        for option in ["--version", "--timeout", "--relative-tolerance", "--fmi-logging", "--input-interpolation",
                       "--unpack-size-limit", "--unpack-entry-limit", "Exit status:", "5    --timeout"]:
            self.assertIn(option, out)


def patch_claimed_size(archive, name, size, local_too):
    """Makes the archive claim `size` bytes for an entry, in the central
    directory and optionally in the local header."""
    with open(archive, "rb") as f:
        data = bytearray(f.read())
    encoded = name.encode()
    central = data.index(b"PK\x01\x02" + b"", data.index(b"PK\x01\x02"))
    while data[central + 46:central + 46 + len(encoded)] != encoded:
        central = data.index(b"PK\x01\x02", central + 4)
    data[central + 24:central + 28] = size.to_bytes(4, "little")
    if local_too:
        local = data.index(b"PK\x03\x04" + bytes(data[central + 6:central + 8]))
        while data[local + 30:local + 30 + len(encoded)] != encoded:
            local = data.index(b"PK\x03\x04", local + 4)
        data[local + 22:local + 26] = size.to_bytes(4, "little")
    with open(archive, "wb") as f:
        f.write(data)


def add_claiming_entries(archive, claims):
    """Appends entries of 4096 zero bytes whose central directory entries
    claim `size` bytes each (in a zip64 field when it needs 64 bits); the
    local headers keep the true size."""
    with zipfile.ZipFile(archive, "a", zipfile.ZIP_DEFLATED) as z:
        for name, size in claims:
            z.writestr(name, b"\0" * 4096)
            z.getinfo(name).file_size = size


class HostileFiles(Workspace):
    """FMU files that try to make bvfmu-sim write or load outside its folders:
    each run leaves the test folder as it was, apart from the results it is
    meant to write, and its temporary folder empty."""

    def setUp(self):
        super().setUp()
        with open(ARGS.fixture_description) as f:
            self.description = f.read()
        self.work = self.path("work")
        os.mkdir(self.work)
        self.marker = self.path("loaded.txt")

    def hostile(self, fmu, *arguments, status, message, written=()):
        before = tree(self.dir)
        result = self.sim(fmu, "--no-progress", *arguments, cwd=self.work,
                          env_extra={"BVFMU_SIM_TEST_MARKER": self.marker})
        if status == 0:
            self.assertEqual(result[0], 0, result[2])
        else:
            self.assert_fails(result, status, message)
        self.assertFalse(os.path.exists(self.marker), "a library outside the FMU was loaded")
        self.assertEqual(tree(self.dir) - before, {os.path.join("work", name) for name in written})
        for name in written:
            os.remove(os.path.join(self.work, name))
        return result

    def test_a_model_identifier_that_is_no_c_identifier_loads_nothing(self):
        # The marker library sits where each identifier would lead.
        shutil.copy(ARGS.marker_library, self.path("evil" + LIBRARY_SUFFIX))
        folder_md = self.description.replace('modelIdentifier="fixture"', 'modelIdentifier="../../../evil"')
        folder = make_fmu_folder(self.path("Folder"), folder_md, ARGS.fixture_binary)
        self.hostile(folder, status=2, message="modelIdentifier '../../../evil' is not a C identifier")
        archive_md = self.description.replace('modelIdentifier="fixture"', 'modelIdentifier="../../evil"')
        packed = make_fmu_folder(self.path("Packed"), archive_md, ARGS.fixture_binary)
        shutil.copy(ARGS.marker_library, os.path.join(packed, "evil" + LIBRARY_SUFFIX))
        archive = zip_folder(packed, self.path("packed.fmu"))
        self.hostile(archive, status=2, message="modelIdentifier '../../evil' is not a C identifier")

    def test_the_default_output_name_stays_a_plain_file_in_the_working_folder(self):
        cases = [("../escaped", "_._escaped_out.csv"),
                 (self.path("absolute"), self.path("absolute").replace("/", "_") + "_out.csv"),
                 ("..", "_._out.csv"),
                 ("a/../../b", "a_.._.._b_out.csv")]
        for name, written in cases:
            with self.subTest(name):
                md = self.description.replace('modelName="Fixture"', f'modelName="{name}"')
                folder = make_fmu_folder(self.path("named"), md, ARGS.fixture_binary)
                archive = zip_folder(folder, self.path("named.fmu"))
                shutil.rmtree(folder)
                result = self.hostile(archive, status=0, message="", written=[written])
                self.assertIn("results in " + written, result[2])
                os.remove(archive)

    def test_unpacking_stops_at_the_limits(self):
        folder = make_fmu_folder(self.path("Fixture"), self.description, ARGS.fixture_binary)
        fmu = zip_folder(folder, self.path("Fixture.fmu"))
        with zipfile.ZipFile(fmu) as z:
            unpacked_size = sum(info.file_size for info in z.infolist())
        # The default entry limit exactly, then one entry more.
        full = self.path("full.fmu")
        shutil.copy(fmu, full)
        with zipfile.ZipFile(full, "a") as z:
            for i in range(100000 - len(z.infolist())):
                z.writestr(f"resources/{i}", "")
        over = self.path("over.fmu")
        shutil.copy(full, over)
        with zipfile.ZipFile(over, "a") as z:
            z.writestr("resources/one-more", "")
        # Claims of 2^63 - 1 bytes twice: with the true sizes of the rest,
        # a sum that wraps around 2^64 would come to a few kilobytes.
        wraps = self.path("wraps.fmu")
        shutil.copy(fmu, wraps)
        add_claiming_entries(wraps, [("resources/a.bin", (1 << 63) - 1), ("resources/b.bin", (1 << 63) - 1)])
        claims = self.path("claims.fmu")
        shutil.copy(fmu, claims)
        with zipfile.ZipFile(claims, "a", zipfile.ZIP_DEFLATED) as z:
            z.writestr("resources/big.bin", b"\0" * 4096)
        patch_claimed_size(claims, "resources/big.bin", (1 << 30) + 1, local_too=False)
        lies = self.path("lies.fmu")
        shutil.copy(fmu, lies)
        with zipfile.ZipFile(lies, "a", zipfile.ZIP_DEFLATED) as z:
            z.writestr("resources/bomb.bin", b"\0" * (1 << 20))
        patch_claimed_size(lies, "resources/bomb.bin", 100, local_too=True)
        # Refused by the size it claims, before anything is unpacked.
        huge = self.path("huge.fmu")
        with zipfile.ZipFile(huge, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("modelDescription.xml", self.description + " " * (64 << 20))
            z.write(ARGS.fixture_binary, f"binaries/{BINARY_FOLDER}/fixture{LIBRARY_SUFFIX}")
        # A later copy of an entry would overwrite the one validate checked.
        twice = {}
        for what, added in [("description", ["modelDescription.xml"]),
                            ("resource", ["resources/a.txt", "resources/a.txt"]),
                            ("spelt", ["resources/a.txt", "./resources//a.txt"])]:
            twice[what] = self.path(what + "-twice.fmu")
            shutil.copy(fmu, twice[what])
            with warnings.catch_warnings(), zipfile.ZipFile(twice[what], "a") as z:
                warnings.simplefilter("ignore")  # zipfile warns of the duplicate it writes
                for name in added:
                    z.writestr(zipfile.ZipInfo(name), self.description.replace(FIXTURE_GUID, "{other}"))
        escapes = {}
        for what, entry in [("parent", "../outside.txt"), ("deeper", "resources/../../outside.txt"),
                            ("absolute", self.path("absolute.txt"))]:
            escapes[what] = self.path(what + ".fmu")
            shutil.copy(fmu, escapes[what])
            with zipfile.ZipFile(escapes[what], "a") as z:
                z.writestr(zipfile.ZipInfo(entry), "escaped\n")
        cases = [
            ("entry in the parent folder", [escapes["parent"]], "the archive holds an unsafe path '../outside.txt'"),
            ("entry climbing out", [escapes["deeper"]], "unsafe path 'resources/../../outside.txt'"),
            ("entry with an absolute path", [escapes["absolute"]], "unsafe path '/"),
            ("one entry over the default entry limit", [over],
             "the archive has 100001 entries, more than the limit of 100000; raise it with --unpack-entry-limit"),
            ("one entry over a lower entry limit", [fmu, "--unpack-entry-limit", "1"],
             "the archive has 2 entries, more than the limit of 1; raise it with --unpack-entry-limit"),
            ("default size limit", [claims], "bytes, more than the limit of 1073741824 bytes; raise it with "
                                             "--unpack-size-limit"),
            ("lower size limit", [fmu, "--unpack-size-limit", "1K"], "more than the limit of 1024 bytes"),
            ("one byte over a size limit", [fmu, "--unpack-size-limit", str(unpacked_size - 1)],
             f"the archive says it unpacks to {unpacked_size} bytes, more than the limit of {unpacked_size - 1} "
             "bytes; raise it with --unpack-size-limit"),
            ("claims that add up past 2^64", [wraps],
             "the archive says it unpacks to more than 18446744073709551615 bytes, more than any "
             "--unpack-size-limit allows"),
            ("claims that add up past 2^64, against the largest limit",
             [wraps, "--unpack-size-limit", "18446744073709551615"],
             "the archive says it unpacks to more than 18446744073709551615 bytes"),
            ("an entry holds more than it claims", [lies],
             "'resources/bomb.bin' holds more data than the archive says (100 bytes)"),
            ("a model description over 64 MiB", [huge], "huge.fmu: modelDescription.xml is larger than 64 MiB"),
            ("the model description twice", [twice["description"]],
             "description-twice.fmu: the archive holds 'modelDescription.xml' twice"),
            ("a resource twice", [twice["resource"]], "the archive holds 'resources/a.txt' twice"),
            ("an entry twice, spelt two ways", [twice["spelt"]],
             "the archive holds 'resources/a.txt' twice (as 'resources/a.txt' and './resources//a.txt')"),
        ]
        for what, arguments, message in cases:
            with self.subTest(what):
                self.hostile(*arguments, status=2, message=message)
        # An archive at a limit exactly is within it.
        accepted = [
            ("within both limits", [fmu, "--unpack-size-limit", "1G", "--unpack-entry-limit", "10"]),
            ("at the default entry limit", [full]),
            ("at a lower entry limit", [fmu, "--unpack-entry-limit", "2"]),
            ("at a size limit", [fmu, "--unpack-size-limit", str(unpacked_size)]),
        ]
        for what, arguments in accepted:
            with self.subTest(what):
                self.hostile(*arguments, "-o", "r.csv", status=0, message="", written=["r.csv"])

    def test_malformed_files_are_refused_with_a_short_message(self):
        def with_reference(text):
            md = self.description.replace('name="u" valueReference="1"', f'name="u" valueReference="{text}"')
            return make_fmu_folder(self.path("vr" + text), md, ARGS.fixture_binary)

        folder = make_fmu_folder(self.path("Fixture"), self.description, ARGS.fixture_binary)
        huge = "9" * (2 << 20) + "x"
        # 200 parameters more, whose start values the fixture refuses: the
        # failed fmi2SetReal names the first ten of its batch.
        parameters = "".join(f'<ScalarVariable name="p{i}" valueReference="{10 + i}" causality="parameter" '
                             f'variability="fixed"><Real start="1"/></ScalarVariable>' for i in range(200))
        many = make_fmu_folder(self.path("Many"), self.description.replace("</ModelVariables>",
                                                                           parameters + "</ModelVariables>"),
                               ARGS.fixture_binary)
        cases = [
            ("negative valueReference", [with_reference("-1")], 2,
             "variable 'u': valueReference '-1' is not an unsigned 32-bit number"),
            ("valueReference beyond 32 bits", [with_reference("99999999999")], 2,
             "valueReference '99999999999' is not an unsigned 32-bit number"),
            ("unclosed quote", [folder, "-i", self.write("q.csv", 'time,u\n0,1\n1,"2\n')], 1,
             "q.csv, line 3: field 2: a quote is not closed on this line"),
            ("huge bad field", [folder, "-i", self.write("h.csv", "time,u\n0," + huge + "\n")], 1,
             "h.csv, line 2: u '" + "9" * 40 + "... (2097153 bytes)' is not a number"),
            ("huge --set value", [folder, "--set", "k=" + "1" * 100000 + "x"], 1, "... (100001 bytes)' is not a number"),
            ("a failed call of a large batch", [many], 4,
             "fmi2SetReal of k=2, failAt=-1, p0=1, p1=1, p2=1, p3=1, p4=1, p5=1, p6=1, p7=1 and 192 more "
             "(start value) returned fmi2Error"),
        ]
        for what, arguments, status, message in cases:
            with self.subTest(what):
                result = self.hostile(*arguments, status=status, message=message)
                self.assertLess(len(result[2]), 400, "message quotes too much")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--fixture-binary", required=True)
    parser.add_argument("--fixture-description", required=True)
    parser.add_argument("--fixture-foreign-library", required=True,
                        help="a shared library that exports no FMI functions")
    parser.add_argument("--types-binary", required=True)
    parser.add_argument("--types-description", required=True)
    parser.add_argument("--marker-library", required=True,
                        help="a shared library that leaves the file $BVFMU_SIM_TEST_MARKER when loaded")
    parser.add_argument("--example-fmu")
    ARGS, rest = parser.parse_known_args()
    if ARGS.example_fmu is not None and not os.path.isfile(ARGS.example_fmu):
        sys.exit(f"cli_test: example FMU {ARGS.example_fmu} not built")
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
