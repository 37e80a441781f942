"""The model of docs/java-models.md, as a reader copies it: compiled, packaged
with FmuTool, and co-simulated with bvfmu-sim at its declared start values and
at others.

Usage: docs_example_test.py --doc docs/java-models.md --java java --javac javac
           --bvfmu-jar bvfmu-java.jar --library libbvfmu.so --guid GUID --sim bvfmu-sim
"""

import argparse
import csv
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


class DocumentedModelTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="bvfmu-docs-example")
        work = cls.work.name
        with open(ARGS.doc, encoding="utf-8") as doc:
            source = re.search(r"```java\n(.*?)```", doc.read(), re.S).group(1)
        package = re.search(r"^package ([\w.]+);", source, re.M).group(1)
        name = re.search(r"public final class (\w+)", source).group(1)
        cls.model_class = package + "." + name
        folder = os.path.join(work, "src", *package.split("."))
        os.makedirs(folder)
        with open(os.path.join(folder, name + ".java"), "w", encoding="utf-8") as out:
            out.write(source)
        run(ARGS.javac, "--release", "11", "-Xlint:all", "-Werror", "-cp", ARGS.bvfmu_jar, "-d", "classes",
            os.path.join(folder, name + ".java"), cwd=work)
        with zipfile.ZipFile(os.path.join(work, "model.jar"), "w") as jar:
            for root, _, files in os.walk(os.path.join(work, "classes")):
                for file in files:
                    path = os.path.join(root, file)
                    jar.write(path, os.path.relpath(path, os.path.join(work, "classes")))
        cls.fmu = os.path.join(work, name + ".fmu")
        run(ARGS.java, "-cp", ARGS.bvfmu_jar, "brivat.vantrel.fmu.FmuTool", "package", "--name", name,
            "--model-class", cls.model_class, "--guid", ARGS.guid, "--model-identifier", "libbvfmu",
            "--library", ARGS.library, "--platform", "darwin64" if sys.platform == "darwin" else "linux64",
            "--bvfmu-jar", ARGS.bvfmu_jar, "--jar", "model.jar", "--output", cls.fmu, cwd=work)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def simulate(self, *options):
        output = os.path.join(self.work.name, "out.csv")
        run(ARGS.sim, self.fmu, "-o", output, *options, cwd=self.work.name)
        with open(output, newline="") as f:
            rows = list(csv.reader(f))
        return rows[0], [[float(v) for v in row] for row in rows[1:]]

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


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--doc", "--java", "--javac", "--bvfmu-jar", "--library", "--guid", "--sim"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
