"""Co-simulates the FMUs from Python: JPype starts the Java VM (it loads
libjvm with dlopen; this process is not linked against it), ctypes loads the
FMU's binary, and the FMI functions drive the Java models.

Usage: test_jpype_host.py --msd MassSpringDamper.fmu --integrator Integrator.fmu
           [--template-integrator TemplateIntegrator.fmu]
           [--jvm libjvm.so] [--jpype-jar org.jpype.jar] [unittest options]
Exits with 77 (skipped) when JPype is not installed.
"""

import argparse
import glob
import math
import os
import pathlib
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fmi2host  # noqa: E402
from fmi2host import fmi2Error, fmi2OK  # noqa: E402

SKIPPED = 77
TOLERANCE = 1e-6

ARGS = None
WORK = None  # temporary folder holding the unpacked FMUs
MSD = None  # fmi2host.FmuBinary of the mass-spring-damper
INTEGRATOR = None
TEMPLATE_INTEGRATOR = None  # the same model with a hand-written description, when given


def closed_form(t, force, mass, damping, stiffness):
    """x(t), v(t) of m x'' + d x' + k x = F from rest, underdamped."""
    omega_n = math.sqrt(stiffness / mass)
    zeta = damping / (2.0 * math.sqrt(stiffness * mass))
    assert zeta < 1.0, "the closed form here is the underdamped one"
    sigma = zeta * omega_n
    omega_d = omega_n * math.sqrt(1.0 - zeta * zeta)
    decay = math.exp(-sigma * t)
    x = force / stiffness * (1.0 - decay * (math.cos(omega_d * t) + sigma / omega_d * math.sin(omega_d * t)))
    v = force / stiffness * decay * omega_n * omega_n / omega_d * math.sin(omega_d * t)
    return x, v


def find_jpype_jar(given):
    """Debian's python3-jpype keeps org.jpype.jar in /usr/share/java, not beside the module."""
    import jpype
    candidates = [given] if given else []
    candidates += [os.path.join(os.path.dirname(jpype.__file__), "..", "org.jpype.jar"),
                   "/usr/share/java/org.jpype.jar"]
    for candidate in candidates:
        if candidate and os.path.isfile(candidate):
            return os.path.abspath(candidate)
    raise SystemExit("org.jpype.jar not found; pass --jpype-jar")


def setUpModule():
    global WORK, MSD, INTEGRATOR, TEMPLATE_INTEGRATOR
    import jpype
    # A folder name with a space and a non-ASCII letter: the resource URI is percent-encoded.
    WORK = tempfile.TemporaryDirectory(prefix="bvfmu python host ü ")
    msd_dir = fmi2host.unpack(ARGS.msd, pathlib.Path(WORK.name) / "msd")
    integrator_dir = fmi2host.unpack(ARGS.integrator, pathlib.Path(WORK.name) / "integrator")
    directories = [msd_dir, integrator_dir]
    if ARGS.template_integrator:
        directories.append(fmi2host.unpack(ARGS.template_integrator, pathlib.Path(WORK.name) / "template"))
    # FindClass in the FMU's binary sees only the class path the VM starts with.
    classpath = [find_jpype_jar(ARGS.jpype_jar)]
    for directory in directories:
        classpath += sorted(glob.glob(str(directory / "resources" / "*.jar")))
    jvm_options = ["-Xcheck:jni"] if ARGS.check_jni else []
    jpype.startJVM(ARGS.jvm or jpype.getDefaultJVMPath(), *jvm_options, classpath=classpath,
                   convertStrings=False)
    MSD = fmi2host.FmuBinary(msd_dir)
    INTEGRATOR = fmi2host.FmuBinary(integrator_dir)
    if ARGS.template_integrator:
        TEMPLATE_INTEGRATOR = fmi2host.FmuBinary(directories[2])


def tearDownModule():
    if WORK is not None:
        WORK.cleanup()


def java_last_error():
    """The Java side's own last-error text, asked through JPype."""
    import jpype
    return str(jpype.JClass("brivat.vantrel.BrivatSim").create().getLasterror())


class MassSpringDamperTest(unittest.TestCase):

    def setUp(self):
        self.log = fmi2host.Log(echo=ARGS.verbose_log)
        self.instances = []

    def tearDown(self):
        for instance in self.instances:
            instance.free()

    def instantiate(self, name, binary=None, **kwargs):
        instance = (binary or MSD).instance(name, self.log, **kwargs)
        self.assertIsNotNone(instance, "fmi2Instantiate failed: %s" % self.log.texts())
        self.instances.append(instance)
        return instance

    def start(self, instance, parameters, start_time=0.0):
        self.assertEqual(instance.setup(start_time, 10.0), fmi2OK, self.log.texts())
        self.assertEqual(instance.enter_initialization(), fmi2OK)
        if parameters:
            self.assertEqual(instance.set_real(parameters), fmi2OK, self.log.texts())
        self.assertEqual(instance.exit_initialization(), fmi2OK, self.log.texts())

    def assert_follows_closed_form(self, instance, steps, parameters, start_time=0.0):
        """Steps the instance through the given step sizes, comparing every communication point."""
        effective = dict(MSD.description.start_values)
        effective.update(parameters)
        values = (effective["F"], effective["m"], effective["d"], effective["k"])
        time = start_time
        worst = 0.0
        for step in steps:
            self.assertEqual(instance.do_step(time, step), fmi2OK, self.log.texts())
            self.last_point = time
            time += step
            # The copies, at value references 2 and 3, are not in the description.
            status, (x, v, x_copy, v_copy) = instance.get_real(["x", "v", 2, 3])
            self.assertEqual(status, fmi2OK)
            expected_x, expected_v = closed_form(time - start_time, *values)
            worst = max(worst, abs(x - expected_x), abs(v - expected_v))
            self.assertLess(worst, TOLERANCE, "at t=%g: x=%r (expected %r), v=%r (expected %r)"
                            % (time, x, expected_x, v, expected_v))
            self.assertEqual((x_copy, v_copy), (x, v), "the output copy block follows the outputs")
        return time

    def test_step_response_matches_the_closed_form(self):
        # Rows: what the host sets in initialization mode, the communication steps, the start time.
        cases = [
            ("start values, nothing set", {}, [1e-3] * 10000, 0.0),
            ("all inputs set", {"F": 2.5, "m": 2.0, "d": 0.8, "k": 10.0}, [1e-3] * 10000, 0.0),
            ("variable step sizes", {"F": -1.0, "k": 9.0}, [1e-3, 2.5e-3, 0.0125, 0.1] * 100, 0.0),
            ("coarse steps, internal substeps", {"d": 0.1}, [0.05] * 200, 0.0),
            ("later start time", {}, [1e-3] * 3000, 5.0),
        ]
        for number, (description, parameters, steps, start_time) in enumerate(cases):
            with self.subTest(description):
                instance = self.instantiate("msd %d" % number)
                self.start(instance, parameters, start_time)
                self.assert_follows_closed_form(instance, steps, parameters, start_time)
                self.assertEqual(instance.last_successful_time(), (fmi2OK, self.last_point))
                self.assertEqual(instance.terminate(), fmi2OK)
                instance.free()
                self.instances.remove(instance)
                self.assertEqual(self.log.texts(fmi2Error), [])

    def test_initialization_mode_answers_start_outputs_and_set_inputs(self):
        instance = self.instantiate("init")
        self.assertEqual(instance.setup(0.0, 10.0), fmi2OK)
        self.assertEqual(instance.enter_initialization(), fmi2OK)
        self.assertEqual(instance.get_real(["x", "v", 2, 3]), (fmi2OK, [0.0, 0.0, 0.0, 0.0]))
        # Inputs and parameters the host has not set answer their start values.
        self.assertEqual(instance.get_real(["F", "m", "d", "k"]), (fmi2OK, [1.0, 1.0, 0.4, 4.0]))
        self.assertEqual(instance.set_real({"F": 3.0, "k": 5.0}), fmi2OK)
        self.assertEqual(instance.get_real(["F", "m", "d", "k"]), (fmi2OK, [3.0, 1.0, 0.4, 5.0]))
        self.assertEqual(instance.exit_initialization(), fmi2OK)
        self.assert_follows_closed_form(instance, [0.01] * 100, {"F": 3.0, "k": 5.0})

    def test_a_thread_unknown_to_the_vm_can_run_the_fmu(self):
        failures = []

        def run():
            try:
                instance = self.instantiate("threaded")
                self.start(instance, {"F": 0.5})
                self.assert_follows_closed_form(instance, [2e-3] * 1000, {"F": 0.5})
                self.assertEqual(instance.terminate(), fmi2OK)
            except BaseException as e:  # reported on the test's own thread
                failures.append(e)

        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
        if failures:
            raise failures[0]

    def test_two_live_instances_keep_their_own_models(self):
        first = self.instantiate("first")
        second = self.instantiate("second")
        self.start(first, {"F": 1.0})
        self.start(second, {"F": 2.0, "m": 0.5, "d": 0.2})
        expected = {first: (1.0, 1.0, 0.4, 4.0), second: (2.0, 0.5, 0.2, 4.0)}
        time = 0.0
        for n in range(2000):
            for instance in expected:
                self.assertEqual(instance.do_step(time, 1e-3), fmi2OK, self.log.texts())
            time += 1e-3
            if n == 999:
                # Freeing one instance leaves the other running.
                first.free()
                del expected[first]
            for instance, values in expected.items():
                status, (x, v) = instance.get_real(["x", "v"])
                ex, ev = closed_form(time, *values)
                self.assertLess(max(abs(x - ex), abs(v - ev)), TOLERANCE, "%s at t=%g" % (instance.name, time))

    def test_reset_and_a_second_run_give_the_same_answer(self):
        instance = self.instantiate("again")
        for run in range(2):
            with self.subTest(run=run):
                self.start(instance, {"d": 0.6})
                self.assert_follows_closed_form(instance, [5e-3] * 400, {"d": 0.6})
                self.assertEqual(instance.terminate(), fmi2OK)
                self.assertEqual(instance.reset(), fmi2OK)

    def test_a_freed_name_can_be_instantiated_again(self):
        for run in range(3):
            instance = self.instantiate("reused")
            self.start(instance, {})
            self.assert_follows_closed_form(instance, [1e-2] * 50, {})
            instance.free()

    def test_names_that_differ_only_beyond_the_basic_plane_are_two_instances(self):
        # A character beyond U+FFFF is four bytes in UTF-8 and a surrogate pair in Java.
        smiling, grinning = self.instantiate("pump\U0001F600"), self.instantiate("pump\U0001F601")
        self.start(smiling, {"F": 1.0})
        self.start(grinning, {"F": 2.0})
        self.assert_follows_closed_form(smiling, [1e-2] * 20, {"F": 1.0})
        # The Java side's text names the instance; it comes back in standard UTF-8.
        self.assertEqual(grinning.set_real({"F": float("inf")}), fmi2OK)
        self.assertEqual(grinning.do_step(0.0, 1e-3), fmi2Error)
        self.assertIn("'pump\U0001F601'", java_last_error())
        if fmi2host._VARIADIC_SLOTS:
            self.assertEqual(self.log.texts(fmi2Error), ["Error: " + java_last_error()])

    def test_a_name_whose_instantiation_ran_out_of_memory_can_be_used_again(self):
        for refused in (0, 1, 7):  # the record, its reals, the copy of the GUID
            with self.subTest(refused=refused):
                requests = []

                def refusing(nobj, size):
                    requests.append((nobj, size))
                    return None if len(requests) == refused + 1 else MSD.calloc(nobj, size)

                allocate = fmi2host.ALLOCATE(refusing)
                self.log.clear()
                self.assertIsNone(MSD.instance("retried", self.log, allocate=allocate))
                self.assertEqual(self.log.texts(fmi2Error), ["fmi2Instantiate: Out of memory."])
                instance = self.instantiate("retried")
                self.start(instance, {})
                self.assert_follows_closed_form(instance, [1e-2] * 20, {})
                instance.free()
                self.instances.remove(instance)

    def test_resource_location_as_a_plain_path(self):
        instance = self.instantiate("plain", resource_location=str(MSD.directory / "resources"))
        self.start(instance, {})
        self.assert_follows_closed_form(instance, [1e-2] * 50, {})

    def test_a_model_refusing_its_parameters_fails_initialization_with_its_text(self):
        instance = self.instantiate("massless")
        self.assertEqual(instance.enter_initialization(), fmi2OK)
        self.assertEqual(instance.set_real({"m": 0.0}), fmi2OK)
        self.assertEqual(instance.exit_initialization(), fmi2Error)
        self.assertIn("mass m must be > 0, got 0.0", java_last_error())
        self.assertEqual(self.log.texts(fmi2Error), [java_last_error()])

    def test_a_failing_java_step_reaches_the_host_log(self):
        instance = self.instantiate("unbounded")
        self.start(instance, {})
        self.assertEqual(instance.set_real({"F": float("inf")}), fmi2OK)
        self.assertEqual(instance.do_step(0.0, 1e-3), fmi2Error)
        self.assertIn("force F must be finite, got Infinity", java_last_error())
        if fmi2host._VARIADIC_SLOTS:
            self.assertEqual(self.log.texts(fmi2Error), ["Error: " + java_last_error()])

    def test_a_missing_model_selection_fails_instantiation_with_the_java_text(self):
        with tempfile.TemporaryDirectory() as empty:
            location = pathlib.Path(empty).as_uri()
            instance = MSD.instance("lost", self.log, resource_location=location)
            self.assertIsNone(instance)
        texts = self.log.texts(fmi2Error)
        self.assertEqual(texts[0], "fmi2Instantiate: Process error", texts)
        self.assertIn("model.properties not found", java_last_error())
        self.assertIn(java_last_error(), texts[1])

    def test_a_wrong_guid_is_refused(self):
        guid = MSD.description.guid
        wrong = guid[:-2] + ("0" if guid[-2] != "0" else "1") + "}"
        self.assertIsNone(MSD.instance("guid", self.log, guid=wrong))
        self.assertTrue(any("Wrong GUID" in t for t in self.log.texts(fmi2Error)), self.log.texts())


class UserStyleFmuTest(unittest.TestCase):
    """The Integrator FMU, packaged with bvfmu_add_fmu from a test model: y = y0 + gain u t."""

    def binary(self):
        return INTEGRATOR

    def setUp(self):
        self.log = fmi2host.Log(echo=ARGS.verbose_log)
        self.instance = self.binary().instance("integrator", self.log)
        self.assertIsNotNone(self.instance, self.log.texts())
        self.assertEqual(self.instance.setup(0.0), fmi2OK)
        self.assertEqual(self.instance.enter_initialization(), fmi2OK)

    def tearDown(self):
        self.instance.free()

    def test_integrates_from_the_packaged_start_value(self):
        self.assertEqual(self.instance.set_real({"u": 3.0}), fmi2OK)
        self.assertEqual(self.instance.exit_initialization(), fmi2OK)
        # y0 = 0.5 comes from the resource file, gain = 2 from the start value.
        self.assertEqual(self.instance.get_real(["y", 1]), (fmi2OK, [0.5, 0.5]))
        time = 0.0
        for _ in range(100):
            self.assertEqual(self.instance.do_step(time, 0.01), fmi2OK, self.log.texts())
            time += 0.01
        status, (y,) = self.instance.get_real(["y"])
        self.assertAlmostEqual(y, 0.5 + 2.0 * 3.0 * time, delta=1e-12)

    def test_a_model_exception_fails_the_step_with_its_message(self):
        self.assertEqual(self.instance.set_real({"u": float("nan")}), fmi2OK)
        self.assertEqual(self.instance.exit_initialization(), fmi2OK)
        self.assertEqual(self.instance.do_step(0.0, 0.1), fmi2Error)
        self.assertIn("java.lang.IllegalArgumentException: input u is not a number at t=0.0", java_last_error())
        if fmi2host._VARIADIC_SLOTS:
            self.assertEqual(self.log.texts(fmi2Error), ["Error: " + java_last_error()])


class TemplateFmuTest(UserStyleFmuTest):
    """The same model written against CoSimModel alone, its description a hand-written template."""

    def binary(self):
        if TEMPLATE_INTEGRATOR is None:
            self.skipTest("no --template-integrator FMU given")
        return TEMPLATE_INTEGRATOR


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--msd", required=True, help="MassSpringDamper.fmu")
    parser.add_argument("--integrator", required=True, help="Integrator.fmu")
    parser.add_argument("--template-integrator", help="TemplateIntegrator.fmu")
    parser.add_argument("--jvm", help="libjvm to start (default: JPype's choice)")
    parser.add_argument("--jpype-jar", help="JPype's org.jpype.jar")
    parser.add_argument("--check-jni", action="store_true", help="start the VM with -Xcheck:jni")
    parser.add_argument("--verbose-log", action="store_true", help="print every message of the FMUs")
    ARGS, rest = parser.parse_known_args()
    try:
        import jpype  # noqa: F401
    except ImportError:
        print("JPype is not installed for %s (Debian: python3-jpype); skipped" % sys.executable)
        return SKIPPED
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
