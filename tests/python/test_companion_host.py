"""The FMU in hosts that run no Java VM of their own, or one without its jars:
FMPy's command line and API, JPype, threads, several FMUs in one process.

Every case runs in a process of its own (this file run with --scenario),
since what the companion does depends on what the process already holds:
no VM, a VM it started, or one the host started.

Usage: test_companion_host.py --msd MassSpringDamper.fmu --integrator Integrator.fmu
           --sim bvfmu-sim --java-home JDK [--jpype-jar org.jpype.jar] [unittest options]
Exits with 77 (skipped) when FMPy is not installed.
"""

import argparse
import csv
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SKIPPED = 77
ARGS = None
WORK = None

fmi2Error = 3


# ---- What runs in the child processes --------------------------------------

def vm_loaded():
    with open("/proc/self/maps") as maps:
        return "libjvm" in maps.read()


def make_callbacks(messages):
    """FMPy's callbacks with a logger that records (instance, status, text)."""
    from ctypes import byref
    from fmpy.fmi2 import (fmi2CallbackAllocateMemoryTYPE, fmi2CallbackFreeMemoryTYPE,
                           fmi2CallbackFunctions, fmi2CallbackLoggerTYPE)
    from fmpy.fmi1 import calloc, free
    from fmpy.logging import addLoggerProxy

    def logger(component, instance, status, category, message):
        messages.append([instance.decode("utf-8", "replace"), status, message.decode("utf-8", "replace")])

    callbacks = fmi2CallbackFunctions()
    callbacks.logger = fmi2CallbackLoggerTYPE(logger)
    callbacks.allocateMemory = fmi2CallbackAllocateMemoryTYPE(calloc)
    callbacks.freeMemory = fmi2CallbackFreeMemoryTYPE(free)
    addLoggerProxy(byref(callbacks))
    callbacks._keep = logger
    return callbacks


def slave(directory, name=None):
    from fmpy import read_model_description
    from fmpy.fmi2 import FMU2Slave
    description = read_model_description(directory)
    return FMU2Slave(guid=description.guid, unzipDirectory=directory,
                     modelIdentifier=description.coSimulation.modelIdentifier, instanceName=name)


def scenario_instantiate(options):
    """One instantiation; what the logger received; whether a VM is loaded."""
    messages = []
    callbacks = make_callbacks(messages)
    fmu = slave(options["dir"])
    try:
        fmu.instantiate(callbacks=callbacks)
        instantiated = True
    except Exception:
        instantiated = False
    return {"instantiated": instantiated, "messages": messages, "vm_loaded": vm_loaded()}


def rows(result):
    return [[float(v) for v in row] for row in result.tolist()]


def simulate(path, **options):
    from fmpy import simulate_fmu
    return rows(simulate_fmu(path, fmi_type="CoSimulation", output_interval=1e-3, **options))


def scenario_two_fmus(options):
    """Two distinct bvfmu FMUs, one after the other and alive at once, in one process."""
    msd = simulate(options["msd"], step_size=1e-3)
    integrator = simulate(options["integrator"], start_values={"u": 1.5, "gain": 3.0}, stop_time=2.0,
                          step_size=1e-2)
    messages = []
    callbacks = make_callbacks(messages)
    a = slave(options["msd"])
    b = slave(options["integrator"])
    a.instantiate(callbacks=callbacks)
    b.instantiate(callbacks=callbacks)
    for fmu in (a, b):
        fmu.setupExperiment(startTime=0.0)
        fmu.enterInitializationMode()
        fmu.exitInitializationMode()
        fmu.doStep(0.0, 0.5)
    outputs = [a.getReal([0])[0], b.getReal([0])[0]]
    a.terminate()
    b.terminate()
    a.freeInstance()
    b.freeInstance()
    return {"msd_last": msd[-1], "integrator": integrator, "alive_at_once": outputs, "messages": messages}


def scenario_threads(options):
    """Four same-named instances (FMPy names each after the model) on four threads, and one after another."""
    cases = [{"F": 1.0 + i, "k": 4.0 + i} for i in range(4)]
    sequential = [simulate(options["path"], start_values=c, stop_time=2.0, step_size=1e-3) for c in cases]
    parallel = [None] * 4
    errors = []
    start = threading.Barrier(4)

    def run(i):
        try:
            start.wait()
            parallel[i] = simulate(options["path"], start_values=cases[i], stop_time=2.0, step_size=1e-3)
        except Exception as e:  # reported to the parent
            errors.append(repr(e))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return {"same": parallel == sequential, "errors": errors, "lengths": [len(r or []) for r in parallel]}


def scenario_names(options):
    """Live instances of one name, of one FMU and of another: the second runs as name#2, the
    third as name#3; a free name stays as it is."""
    messages = []
    callbacks = make_callbacks(messages)
    instances = [slave(options["dir"], "same"), slave(options["dir"], "same"), slave(options["dir"], "other"),
                 slave(options["other_fmu"], "same")]
    for fmu in instances:
        fmu.instantiate(callbacks=callbacks, loggingOn=True)
    for fmu in instances:
        fmu.setupExperiment(startTime=0.0)
    names = sorted({m[0] for m in messages})
    for fmu in instances:
        fmu.freeInstance()
    # Freed, the name is free again.
    messages.clear()
    again = slave(options["dir"], "same")
    again.instantiate(callbacks=callbacks, loggingOn=True)
    again.setupExperiment(startTime=0.0)
    again.freeInstance()
    return {"names": names, "after_free": sorted({m[0] for m in messages})}


def scenario_jpype(options):
    """A VM that JPype started without the FMUs' jars (its own support jar only)."""
    import jpype
    jpype.startJVM(options["jvm"], classpath=[options["jpype_jar"]], convertStrings=False)
    msd = simulate(options["msd"], step_size=1e-3)
    integrator = simulate(options["integrator"], start_values={"u": 1.5, "gain": 3.0}, stop_time=2.0,
                          step_size=1e-2)
    loader = str(jpype.JClass("brivat.vantrel.BrivatSim").class_.getClassLoader())
    return {"msd_last": msd[-1], "integrator_last": integrator[-1], "loader": loader}


def scenario_refusal(options):
    """The first FMU runs (its folder removed afterwards when asked); then the second one is instantiated."""
    first = simulate(options["first"], step_size=1e-3, stop_time=1.0)
    if options.get("remove_first"):
        shutil.rmtree(options["first"])
    outcome = scenario_instantiate({"dir": options["second"]})
    outcome["first_rows"] = len(first)
    return outcome


def scenario_interrupt(options):
    """A long run that the parent interrupts with SIGINT once it is stepping."""
    from fmpy import simulate_fmu
    said = []

    def step_finished(time, recorder):
        if not said:
            print("stepping", flush=True)
            said.append(True)
        return True

    try:
        simulate_fmu(options["msd"], fmi_type="CoSimulation", stop_time=1e6, step_size=1e-3,
                     output_interval=1e-3, step_finished=step_finished, output=[])
    except KeyboardInterrupt:
        print("KeyboardInterrupt reached Python", flush=True)
        return {"interrupted": True}
    return {"interrupted": False}


def sweep_run(directory, parameters):
    """One run of the sweep: what a Dask worker computes."""
    return simulate(directory, start_values=parameters, stop_time=2.0, step_size=1e-3)


def sweep_cases():
    return [{"m": 0.5 + 0.1 * i, "k": 4.0 + 0.5 * (i % 5), "F": 1.0 + 0.05 * i} for i in range(20)]


def scenario_dask(options):
    """20 runs on Dask's distributed scheduler, two worker processes, against the same runs in sequence."""
    from dask.distributed import Client, LocalCluster
    cases = sweep_cases()
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        futures = client.map(sweep_run, [options["dir"]] * len(cases), cases, pure=False)
        distributed = client.gather(futures)
        workers = len(client.scheduler_info()["workers"])
    sequential = [sweep_run(options["dir"], c) for c in cases]
    return {"same": distributed == sequential, "runs": len(distributed), "workers": workers,
            "first_last": distributed[0][-1]}


def scenario_ecos(options):
    """ecospy's co-simulation engine: the FMU in its process, or behind its proxyfmu child process."""
    from ecospy import EcosSimulation, EcosSimulationStructure
    rows = []
    with EcosSimulationStructure() as structure:
        structure.add_model("msd", options["uri"])
        with EcosSimulation(structure=structure, step_size=1e-3) as sim:
            sim.init()
            for _ in range(options["steps"]):
                sim.step()
                rows.append([sim.get_time(), sim.get_real("msd::x"), sim.get_real("msd::v")])
            sim.terminate()
    return {"rows": rows}


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items() if name.startswith("scenario_")}


# ---- The tests, in the parent ------------------------------------------------

def child(scenario, options, env=None, timeout=300, output=False):
    """Runs a scenario in a new process; returns its result (with its stdout and stderr when asked)."""
    completed = subprocess.run([sys.executable, os.path.abspath(__file__), "--scenario", scenario,
                                json.dumps(options)], capture_output=True, text=True, env=env, timeout=timeout)
    if completed.returncode != 0:
        raise AssertionError("scenario %s failed (%d):\n%s\n%s" % (scenario, completed.returncode,
                                                                  completed.stdout, completed.stderr))
    result = json.loads(completed.stdout.strip().splitlines()[-1])
    return (result, completed.stdout, completed.stderr) if output else result


def base_env(**changes):
    env = dict(os.environ)
    env.pop("JAVA_HOME", None)
    env.pop("BVFMU_JAVA_DEFAULTS", None)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def no_java_env(**changes):
    """No JAVA_HOME, no java on PATH, no default location: no runtime to find."""
    return base_env(**dict({"PATH": "/nonexistent", "BVFMU_JAVA_DEFAULTS": ""}, **changes))


def unpack(fmu, name):
    directory = pathlib.Path(WORK.name) / name
    if directory.exists():
        shutil.rmtree(directory)
    with zipfile.ZipFile(fmu) as archive:
        archive.extractall(directory)
    return str(directory)


def read_csv(path):
    with open(path, newline="") as f:
        reader = csv.reader(f)
        header = next(reader)
        return [h.strip('"') for h in header], [[float(v) for v in row] for row in reader]


def fmpy_command():
    script = os.path.join(os.path.dirname(sys.executable), "fmpy")
    return [sys.executable, script] if os.path.isfile(script) else [sys.executable, "-m", "fmpy"]


class CommandLineTest(unittest.TestCase):
    """fmpy simulate, a process that runs no VM, against bvfmu-sim, to the last bit."""

    def compare(self, fmu, env, *options):
        out = pathlib.Path(WORK.name)
        sim_csv, fmpy_csv = out / "sim.csv", out / "fmpy.csv"
        for f in (sim_csv, fmpy_csv):
            if f.exists():
                f.unlink()
        subprocess.run([ARGS.sim, fmu, "--no-progress", "-o", str(sim_csv)] + list(options), check=True,
                       capture_output=True)
        step = options[options.index("--step-size") + 1]
        run = subprocess.run(fmpy_command() + ["simulate", fmu, "--output-interval", step,
                                               "--output-file", str(fmpy_csv)] + list(options),
                             capture_output=True, text=True, env=env)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotIn("rror", run.stdout + run.stderr)
        sim_header, sim_rows = read_csv(sim_csv)
        fmpy_header, fmpy_rows = read_csv(fmpy_csv)
        self.assertEqual(fmpy_header, sim_header)
        self.assertGreater(len(sim_rows), 100)
        self.assertEqual(len(fmpy_rows), len(sim_rows))
        for a, b in zip(fmpy_rows, sim_rows):
            self.assertEqual(a, b, "FMPy and bvfmu-sim differ")

    def test_the_runtime_from_java_on_path(self):
        self.compare(ARGS.msd, base_env(), "--step-size", "0.001")

    def test_the_runtime_from_java_home(self):
        self.compare(ARGS.msd, base_env(JAVA_HOME=ARGS.java_home, PATH="/nonexistent"), "--step-size", "0.0005",
                     "--stop-time", "5")

    def test_the_runtime_from_a_default_location(self):
        self.compare(ARGS.integrator, no_java_env(BVFMU_JAVA_DEFAULTS="/nonexistent:" + ARGS.java_home),
                     "--step-size", "0.01", "--stop-time", "2")

    def test_the_runtime_inside_the_fmu(self):
        # No JAVA_HOME, no java on PATH, no default location: the FMU's own runtime alone.
        self.compare(ARGS.bundled, no_java_env(), "--step-size", "0.001")

    def test_the_fmus_own_runtime_comes_before_java_home(self):
        # Rows: the FMU (its runtime inside, or a path it was packaged with), before a JAVA_HOME
        # that could not be loaded.
        broken = broken_runtime("java-home-broken")
        packaged = unpack(ARGS.msd, "packaged-path")
        with open(os.path.join(packaged, "resources", "model.properties"), "a") as f:
            f.write("bvfmu.java.home=%s\n" % ARGS.java_home)
        for what, fmu in (("inside the FMU", ARGS.bundled), ("bvfmu.java.home", packaged)):
            with self.subTest(what):
                self.compare(fmu, no_java_env(JAVA_HOME=broken), "--step-size", "0.001", "--stop-time", "1")

    def test_the_docs_heater_fmu(self):
        if not ARGS.heater:
            self.skipTest("no Heater FMU built in the tree")
        self.compare(ARGS.heater, base_env(), "--step-size", "10")


def broken_runtime(name, release=None):
    """A Java home whose VM library is no shared library."""
    home = pathlib.Path(WORK.name) / name
    (home / "lib" / "server").mkdir(parents=True, exist_ok=True)
    (home / "lib" / "server" / "libjvm.so").write_bytes(b"not a shared library")
    if release:
        (home / "release").write_text('JAVA_VERSION="%s"\n' % release)
    return str(home)


class FailureTest(unittest.TestCase):
    """Each failure: the library's two lines, the reason with what to do; NULL; nothing else."""

    def assert_refused(self, outcome, *parts):
        self.assertFalse(outcome["instantiated"])
        texts = [m[2] for m in outcome["messages"]]
        self.assertEqual(len(texts), 2, texts)
        self.assertEqual(texts[0], "fmi2Instantiate: Process error")
        self.assertTrue(all(m[1] == fmi2Error for m in outcome["messages"]), outcome["messages"])
        for part in parts:
            self.assertIn(part, texts[1])
        return texts[1]

    def test_no_runtime_anywhere(self):
        outcome = child("instantiate", {"dir": unpack(ARGS.msd, "no-runtime")}, env=no_java_env())
        reason = self.assert_refused(outcome, "no Java runtime found; looked at: ", "JAVA_HOME (not set)",
                                     "java on PATH (none)", "binaries/linux64/runtime",
                                     "Set JAVA_HOME to a Java 11 or later runtime", "--bundle-runtime")
        self.assertFalse(outcome["vm_loaded"], reason)

    def test_a_runtime_that_cannot_be_loaded(self):
        home = broken_runtime("broken-runtime")
        outcome = child("instantiate", {"dir": unpack(ARGS.msd, "broken")}, env=no_java_env(JAVA_HOME=home))
        self.assert_refused(outcome, "the Java runtime at " + home + " cannot be loaded",
                            "set JAVA_HOME to a working Java 11 or later runtime")

    def test_a_runtime_older_than_the_fmu_needs(self):
        home = broken_runtime("old-runtime", release="1.8.0_392")
        outcome = child("instantiate", {"dir": unpack(ARGS.msd, "old")}, env=no_java_env(JAVA_HOME=home))
        self.assert_refused(outcome, "is Java 8, older than the Java 11 this FMU needs")
        self.assertFalse(outcome["vm_loaded"])

    def test_an_fmu_that_needs_a_newer_java(self):
        directory = unpack(ARGS.msd, "needs-newer")
        properties = os.path.join(directory, "resources", "model.properties")
        with open(properties) as f:
            lines = [line for line in f.read().splitlines() if not line.startswith("model.java.release=")]
        with open(properties, "w") as f:
            f.write("\n".join(lines + ["model.java.release=99", ""]))
        outcome = child("instantiate", {"dir": directory}, env=base_env(JAVA_HOME=ARGS.java_home))
        self.assert_refused(outcome, "older than the Java 99 this FMU needs")

    def test_a_model_class_in_none_of_the_jars(self):
        directory = unpack(ARGS.msd, "no-model-class")
        properties = os.path.join(directory, "resources", "model.properties")
        with open(properties) as f:
            text = f.read()
        with open(properties, "w") as f:
            f.write(text.replace("model.class=brivat.vantrel.examples.MassSpringDamper",
                                 "model.class=brivat.vantrel.examples.NoSuchModel"))
        outcome = child("instantiate", {"dir": directory}, env=base_env())
        self.assert_refused(outcome, "Cannot find Java classes: the model class brivat.vantrel.examples.NoSuchModel",
                            "MassSpringDamper.jar", "bvfmu-java.jar")

    def test_two_fmus_with_different_versions_of_a_class(self):
        # The first FMU's folder kept, or removed after its run as FMPy's
        # simulate_fmu removes the folder it unpacked to: the VM goes on
        # using the classes it loaded from there all the same.
        for remove_first in (False, True):
            with self.subTest(remove_first=remove_first):
                first = unpack(ARGS.msd, "version-a")
                second = unpack(ARGS.msd, "version-b")
                jar = os.path.join(second, "resources", "MassSpringDamper.jar")
                with zipfile.ZipFile(jar) as original:
                    entries = [(info, original.read(info)) for info in original.infolist()]
                with zipfile.ZipFile(jar, "w") as changed:
                    for info, content in entries:
                        if info.filename.endswith("MassSpringDamper.class"):
                            content += b"\0"  # another build of the same class
                        changed.writestr(info, content)
                outcome = child("refusal", {"first": first, "second": second, "remove_first": remove_first},
                                env=base_env())
                self.assertGreater(outcome["first_rows"], 100)
                self.assert_refused(outcome, "the class brivat.vantrel.examples.MassSpringDamper of ",
                                    "differs from the one of ", "version-a", "same version")

    def test_the_same_fmu_unpacked_anew_after_its_folder_was_removed(self):
        first = unpack(ARGS.msd, "again-a")
        second = unpack(ARGS.msd, "again-b")
        outcome = child("refusal", {"first": first, "second": second, "remove_first": True}, env=base_env())
        self.assertTrue(outcome["instantiated"], outcome["messages"])


class ProcessTest(unittest.TestCase):
    """Several FMUs, instances and threads in one process whose VM the companion starts."""

    def test_two_distinct_fmus_in_one_fmpy_process(self):
        outcome = child("two_fmus", {"msd": unpack(ARGS.msd, "two-msd"),
                                     "integrator": unpack(ARGS.integrator, "two-integrator")}, env=base_env())
        self.assertEqual(outcome["msd_last"][0], 10.0)
        self.assertAlmostEqual(outcome["msd_last"][1], 0.23022099409521213, delta=1e-9)
        y0 = float(pathlib.Path(WORK.name, "two-integrator", "resources", "initial-value.txt").read_text())
        for time_, y in outcome["integrator"]:
            self.assertAlmostEqual(y, y0 + 3.0 * 1.5 * time_, delta=1e-9)
        self.assertAlmostEqual(outcome["alive_at_once"][1], y0, delta=1e-9)
        self.assertEqual([m for m in outcome["messages"] if m[1] > 1], [])

    def test_four_same_named_instances_on_four_threads(self):
        for what, path in (("one unpacked FMU", unpack(ARGS.msd, "threads")), ("the archive", ARGS.msd)):
            with self.subTest(what):
                outcome = child("threads", {"path": path}, env=base_env())
                self.assertEqual(outcome["errors"], [])
                self.assertTrue(outcome["same"], outcome["lengths"])

    def test_the_vm_it_starts_takes_the_fmus_options_and_java_tool_options(self):
        directory = unpack(ARGS.msd, "options")
        with open(os.path.join(directory, "resources", "model.properties"), "a") as f:
            f.write("bvfmu.java.options=-Xmx64m  -XX:+PrintCommandLineFlags\n")
        outcome, out, err = child("instantiate", {"dir": directory}, env=base_env(JAVA_TOOL_OPTIONS="-Xss2m"),
                                  output=True)
        self.assertTrue(outcome["instantiated"], outcome["messages"])
        flags = out.split()
        for flag in ("-XX:MaxHeapSize=67108864", "-XX:ThreadStackSize=2048", "-XX:+ReduceSignalUsage"):
            self.assertIn(flag, flags)
        self.assertIn("Picked up JAVA_TOOL_OPTIONS: -Xss2m", err)

    def test_a_second_live_instance_of_a_name_gets_a_name_of_its_own(self):
        outcome = child("names", {"dir": unpack(ARGS.msd, "names"),
                                  "other_fmu": unpack(ARGS.integrator, "names-integrator")}, env=base_env())
        self.assertEqual(outcome["names"], ["other", "same", "same#2", "same#3"])
        self.assertEqual(outcome["after_free"], ["same"])

    def test_a_jpype_vm_started_without_the_jars(self):
        # Not imported here: JPype's exit handler would run in this process too.
        import importlib.util
        if importlib.util.find_spec("jpype") is None:
            self.skipTest("JPype is not installed")
        jar = next((j for j in (ARGS.jpype_jar, "/usr/share/java/org.jpype.jar") if j and os.path.isfile(j)), None)
        if not jar:
            self.skipTest("org.jpype.jar not found; pass --jpype-jar")
        outcome = child("jpype", {"msd": unpack(ARGS.msd, "jpype-msd"),
                                  "integrator": unpack(ARGS.integrator, "jpype-integrator"),
                                  "jvm": ARGS.jvm, "jpype_jar": jar}, env=base_env())
        self.assertAlmostEqual(outcome["msd_last"][1], 0.23022099409521213, delta=1e-9)
        self.assertEqual(outcome["integrator_last"][0], 2.0)
        self.assertIn("AppClassLoader", outcome["loader"])

    def test_a_dask_sweep_equals_the_same_runs_in_sequence(self):
        try:
            import dask.distributed  # noqa: F401
        except ImportError:
            self.skipTest("Dask's distributed is not installed (scripts/setup-venv.sh installs it)")
        outcome = child("dask", {"dir": unpack(ARGS.msd, "dask")}, env=base_env())
        self.assertEqual((outcome["runs"], outcome["workers"]), (20, 2))
        self.assertEqual(outcome["first_last"][0], 2.0)
        self.assertTrue(outcome["same"])

    def test_ecos_runs_the_fmu_in_process_and_through_its_proxy(self):
        try:
            import ecospy  # noqa: F401
        except (ImportError, OSError) as e:
            self.skipTest("ecospy is not usable (scripts/setup-venv.sh installs it, setup.sh libtbb12): %s" % e)
        sim_csv = pathlib.Path(WORK.name) / "ecos-sim.csv"
        subprocess.run([ARGS.sim, ARGS.msd, "--no-progress", "--step-size", "0.001", "--stop-time", "5",
                        "-o", str(sim_csv)], check=True, capture_output=True)
        _, expected = read_csv(sim_csv)
        fmu = os.path.abspath(ARGS.msd)  # ecos takes the archive
        for what, uri in (("in-process", fmu), ("proxyfmu", "proxyfmu://localhost?file=" + fmu)):
            with self.subTest(what):
                rows = child("ecos", {"uri": uri, "steps": 5000}, env=base_env())["rows"]
                self.assertEqual(len(rows), len(expected) - 1)
                for got, want in zip(rows, expected[1:]):
                    # ecos sums its steps into its time, bvfmu-sim multiplies: the step sizes
                    # differ in the last bits, the results by far less than 1e-9.
                    for a, b in zip(got, want):
                        self.assertAlmostEqual(a, b, delta=1e-9)
                self.assertNotEqual(rows[-1][1], 0.0)

    def test_ctrl_c_reaches_python_as_keyboard_interrupt(self):
        process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--scenario", "interrupt",
                                    json.dumps({"msd": unpack(ARGS.msd, "interrupt")})],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=base_env())
        try:
            self.assertEqual(process.stdout.readline().strip(), "stepping")
            time.sleep(0.2)
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
        self.assertEqual(process.returncode, 0, err)
        self.assertIn("KeyboardInterrupt reached Python", out)


def main():
    global ARGS, WORK
    if len(sys.argv) == 4 and sys.argv[1] == "--scenario":
        print(json.dumps(SCENARIOS[sys.argv[2]](json.loads(sys.argv[3]))))
        return 0
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--msd", required=True)
    parser.add_argument("--integrator", required=True)
    parser.add_argument("--bundled", required=True, help="the example FMU with a runtime inside it")
    parser.add_argument("--heater", help="the Heater FMU of docs/java-models.md, when built")
    parser.add_argument("--sim", required=True, help="bvfmu-sim")
    parser.add_argument("--java-home", required=True, help="a JDK's home")
    parser.add_argument("--jvm", help="the libjvm JPype starts")
    parser.add_argument("--jpype-jar")
    ARGS, rest = parser.parse_known_args()
    try:
        import fmpy  # noqa: F401
    except ImportError as e:
        print("skipped: %s (scripts/setup-venv.sh installs FMPy into .venv)" % e)
        return SKIPPED
    WORK = tempfile.TemporaryDirectory(prefix="bvfmu companion ")
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    finally:
        WORK.cleanup()
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
