"""FMPy, a host that FMI users run, checks and co-simulates the packaged FMUs.

FMPy starts no Java VM of its own: here JPype starts one in the same process
before FMPy loads the FMU's binary, which then finds that VM, as it does in
any host that runs a VM.

Usage: test_fmpy_host.py --msd MassSpringDamper.fmu --integrator Integrator.fmu
           [--validate-only OTHER.fmu ...] [--jvm libjvm.so] [--jpype-jar org.jpype.jar]
           [--check-jni] [unittest options]
Exits with 77 (skipped) when FMPy or JPype is not installed.
"""

import argparse
import glob
import os
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fmi2host  # noqa: E402
from test_jpype_host import closed_form, find_jpype_jar  # noqa: E402

SKIPPED = 77
TOLERANCE = 1e-6

ARGS = None
WORK = None
MSD_DIR = None
INTEGRATOR_DIR = None


def setUpModule():
    global WORK, MSD_DIR, INTEGRATOR_DIR
    import jpype
    WORK = tempfile.TemporaryDirectory(prefix="bvfmu fmpy host ")
    MSD_DIR = fmi2host.unpack(ARGS.msd, pathlib.Path(WORK.name) / "msd")
    INTEGRATOR_DIR = fmi2host.unpack(ARGS.integrator, pathlib.Path(WORK.name) / "integrator")
    classpath = [find_jpype_jar(ARGS.jpype_jar)]
    for directory in (MSD_DIR, INTEGRATOR_DIR):
        classpath += sorted(glob.glob(str(directory / "resources" / "*.jar")))
    jvm_options = ["-Xcheck:jni"] if ARGS.check_jni else []
    jpype.startJVM(ARGS.jvm or jpype.getDefaultJVMPath(), *jvm_options, classpath=classpath,
                   convertStrings=False)


def tearDownModule():
    if WORK is not None:
        WORK.cleanup()


class ValidationTest(unittest.TestCase):

    def test_fmpy_finds_no_problem_in_the_packaged_fmus(self):
        from fmpy.validation import validate_fmu
        for fmu in [ARGS.msd, ARGS.integrator] + ARGS.validate_only:
            with self.subTest(os.path.basename(fmu)):
                self.assertEqual(validate_fmu(fmu), [])


class SimulationTest(unittest.TestCase):

    def simulate(self, directory, **options):
        from fmpy import simulate_fmu
        messages = []

        def logger(component, instance_name, status, category, message):
            messages.append((status, message.decode("utf-8", "replace")))

        result = simulate_fmu(str(directory), fmi_type="CoSimulation", logger=logger,
                              debug_logging=False, **options)
        return result, messages

    def assert_follows_closed_form(self, result, force, mass, damping, stiffness):
        self.assertGreater(len(result), 1000)
        for row in result:
            expected_x, expected_v = closed_form(row["time"], force, mass, damping, stiffness)
            self.assertLess(abs(row["x"] - expected_x), TOLERANCE, "x at t=%g" % row["time"])
            self.assertLess(abs(row["v"] - expected_v), TOLERANCE, "v at t=%g" % row["time"])

    def test_mass_spring_damper_follows_the_closed_form(self):
        # Rows: what FMPy is told to set, the values the model should then run with (F, m, d, k).
        cases = [
            ("the declared start values", {}, (1.0, 1.0, 0.4, 4.0)),
            ("start values set by FMPy", {"F": 2.5, "m": 2.0, "d": 0.8, "k": 10.0}, (2.5, 2.0, 0.8, 10.0)),
        ]
        for description, start_values, values in cases:
            with self.subTest(description):
                result, messages = self.simulate(MSD_DIR, start_values=start_values, output_interval=1e-3)
                self.assertAlmostEqual(result["time"][-1], 10.0)
                self.assert_follows_closed_form(result, *values)
                self.assertEqual([m for m in messages if m[0] > 1], [], "warnings or errors")

    def test_an_input_signal_drives_the_force(self):
        import numpy
        signal = numpy.array([(0.0, 3.0), (10.0, 3.0)], dtype=[("time", numpy.float64), ("F", numpy.float64)])
        result, _ = self.simulate(MSD_DIR, input=signal, output_interval=1e-3, stop_time=5.0)
        self.assertAlmostEqual(result["time"][-1], 5.0)
        self.assert_follows_closed_form(result, 3.0, 1.0, 0.4, 4.0)

    def test_integrator_starts_from_its_packaged_resource(self):
        # y' = gain * u, with y(0) read by the model from a file in the FMU's resources,
        # which it finds through the resource location FMPy passes.
        y0 = float((INTEGRATOR_DIR / "resources" / "initial-value.txt").read_text())
        result, _ = self.simulate(INTEGRATOR_DIR, start_values={"u": 1.5, "gain": 3.0}, stop_time=2.0,
                                  output_interval=0.01)
        self.assertAlmostEqual(result["time"][-1], 2.0)
        for row in result:
            self.assertAlmostEqual(row["y"], y0 + 3.0 * 1.5 * row["time"], delta=1e-9)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--msd", required=True, help="MassSpringDamper.fmu")
    parser.add_argument("--integrator", required=True, help="Integrator.fmu")
    parser.add_argument("--validate-only", nargs="*", default=[], help="more FMUs for FMPy to validate")
    parser.add_argument("--jvm", help="libjvm to start (default: JPype's choice)")
    parser.add_argument("--jpype-jar", help="JPype's org.jpype.jar")
    parser.add_argument("--check-jni", action="store_true", help="start the VM with -Xcheck:jni")
    ARGS, rest = parser.parse_known_args()
    try:
        import fmpy  # noqa: F401
        import jpype  # noqa: F401
    except ImportError as e:
        print("skipped: %s (scripts/setup.sh installs FMPy into .venv)" % e)
        return SKIPPED
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
