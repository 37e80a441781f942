"""The model of docs/java-models.md, as a reader copies it: compiled, packaged
with FmuTool, and co-simulated with bvfmu-sim at its declared start values and
at others.

Usage: docs_example_test.py --doc docs/java-models.md --java java --javac javac
           --bvfmu-jar bvfmu-java.jar --library libbvfmu.so --guid GUID --sim bvfmu-sim
"""

import argparse
import csv
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

ARGS = None


def run(*command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(command), result.returncode, result.stderr))
    return result


def package_documented_model(work, name, *properties):
    """The java block of the docs that defines class NAME, compiled and packaged; returns (class, FMU)."""
    with open(ARGS.doc, encoding="utf-8") as doc:
        blocks = re.findall(r"```java\n(.*?)```", doc.read(), re.S)
    sources = [block for block in blocks if re.search(r"public final class %s\b" % name, block)]
    if len(sources) != 1:
        raise AssertionError("%s shows %d classes %s, not 1" % (ARGS.doc, len(sources), name))
    source = sources[0]
    package = re.search(r"^package ([\w.]+);", source, re.M).group(1)
    model_class = package + "." + name
    folder = os.path.join(work, "src", *package.split("."))
    os.makedirs(folder)
    with open(os.path.join(folder, name + ".java"), "w", encoding="utf-8") as out:
        out.write(source)
    classes = os.path.join(work, "classes")
    run(ARGS.javac, "--release", "11", "-Xlint:all", "-Werror", "-cp", ARGS.bvfmu_jar, "-d", classes,
        os.path.join(folder, name + ".java"), cwd=work)
    with zipfile.ZipFile(os.path.join(work, "model.jar"), "w") as jar:
        for root, _, files in os.walk(classes):
            for file in files:
                path = os.path.join(root, file)
                jar.write(path, os.path.relpath(path, classes))
    fmu = os.path.join(work, name + ".fmu")
    property_arguments = []
    for prop in properties:
        property_arguments += ["--property", prop]
    run(ARGS.java, "-cp", ARGS.bvfmu_jar, "brivat.vantrel.fmu.FmuTool", "package", "--name", name,
        "--model-class", model_class, "--guid", ARGS.guid, "--model-identifier", "libbvfmu",
        "--library", ARGS.library, "--platform", "darwin64" if sys.platform == "darwin" else "linux64",
        "--bvfmu-jar", ARGS.bvfmu_jar, "--jar", "model.jar", *property_arguments, "--output", fmu, cwd=work)
    return model_class, fmu


class DocumentedModel(unittest.TestCase):
    NAME = None
    PROPERTIES = ()

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="bvfmu-docs-example")
        cls.model_class, cls.fmu = package_documented_model(cls.work.name, cls.NAME, *cls.PROPERTIES)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def simulate(self, *options):
        output = os.path.join(self.work.name, "out.csv")
        run(ARGS.sim, self.fmu, "-o", output, *options, cwd=self.work.name)
        with open(output, newline="") as f:
            rows = list(csv.reader(f))
        return rows[0], [[float(v) for v in row] for row in rows[1:]]


class DocumentedModelTest(DocumentedModel):
    """The model of the walk-through."""
    NAME = "Heater"

    def test_runs_its_default_experiment_from_its_start_values(self):
        header, rows = self.simulate()
        self.assertEqual(header, ["time", "T"])
        self.assertEqual(rows[0], [0.0, 288.15], "T starts at T0's start value")
        self.assertEqual(rows[-1][0], 7200.0, "the declared stop time")
        self.assertEqual(len(rows), 721, "the declared step size of 10 s")
        # 1500 W against 60 W/K of loss heats the room from 288.15 K towards 293.15 K.
        self.assertTrue(288.15 < rows[-1][1] < 293.15, rows[-1])

    def test_the_values_the_docs_set_change_the_result(self):
        _, rows = self.simulate("--set", "power=400", "--set", "loss=40", "--stop-time", "3600")
        self.assertEqual(rows[-1][0], 3600.0)
        self.assertLess(rows[-1][1], 288.15, "400 W do not hold the room against 800 W of loss")


class FmpyWithAnInputSignalTest(DocumentedModel):
    """The FMPy lines of the docs, run on the walk-through's model as written."""
    NAME = "Heater"

    def test_a_power_switched_off_after_an_hour_lets_the_room_cool(self):
        if not ARGS.fmpy_python:
            self.skipTest("no Python with FMPy and JPype (--fmpy-python)")
        with open(ARGS.doc, encoding="utf-8") as doc:
            text = doc.read()
        section = text[text.index("### In FMPy, with JPype"):]
        section = section[:section.index("\n## ")]
        script = "\n".join(re.findall(r"```python\n(.*?)```", section, re.S))
        script += "\nimport json\nprint(json.dumps([list(map(float, driven['time'])), list(map(float, driven['T']))]))\n"
        done = subprocess.run([ARGS.fmpy_python, "-c", script], cwd=self.work.name, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        times, temperatures = json.loads(done.stdout.strip().splitlines()[-1])
        self.assertEqual(times[-1], 7200.0)
        hour = times.index(3600.0)
        # Up to the hour the power is the constant 1500 W of the default run, step for step.
        _, rows = self.simulate("--stop-time", "3600")
        self.assertAlmostEqual(temperatures[hour], rows[-1][1], delta=1e-9)
        self.assertEqual(max(temperatures), temperatures[hour], "the room is warmest when the power goes off")
        self.assertLess(temperatures[-1], temperatures[hour] - 1, "and cools without it")


class RealOnlyPatternsTest(DocumentedModel):
    """The count, the flags and the text of the Real-only patterns."""
    NAME = "LevelAlarm"
    PROPERTIES = ("tank=North basin",)

    def test_the_count_and_the_flags_follow_the_level(self):
        cases = [
            ((), [0.0, 0.0]),
            (("--set", "level=4"), [10.0, 1.0]),
            (("--set", "level=4", "--set", "counting=0"), [0.0, 1.0]),
            (("--set", "level=4", "--set", "limit=5"), [0.0, 0.0]),
        ]
        for options, last in cases:
            with self.subTest(options=options):
                header, rows = self.simulate(*options)
                self.assertEqual(header, ["time", "count", "alarm"])
                self.assertEqual(rows[-1], [10.0] + last)

    def test_the_text_from_the_properties_names_the_tank(self):
        result = subprocess.run([ARGS.sim, self.fmu, "--set", "level=-1", "-o", os.devnull],
                                capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("North basin: a level of -1.0 m is below the bottom", result.stdout + result.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--doc", "--java", "--javac", "--bvfmu-jar", "--library", "--guid", "--sim"):
        parser.add_argument(option, required=True)
    parser.add_argument("--fmpy-python", help="a Python that imports fmpy, numpy and jpype")
    ARGS, rest = parser.parse_known_args()
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
