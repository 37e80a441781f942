"""bvfmu used from a project outside its tree, one step per ctest test.

  install           cmake --install --strip to a fresh prefix: the files a user
                    needs, the library stripped
  find_package      the consumer project built against that prefix: its FMUs
                    (description generated, and from a template) carry the
                    installed companion as their binary with the installed
                    library beside it (the PLAIN_LIBRARY one the library
                    alone), pass the structure checks and co-simulate in the
                    installed bvfmu-sim
  bvfmu_package     the installed bvfmu-package on the same inputs writes the
                    same archives, byte for byte; its refusals
  properties        model.properties of both archives, read as the model reads
                    it, holds every value exactly as written
  add_fmu_refusals  bvfmu_add_fmu's refusals of bad calls at configure time
  start_value       a start value changed in the model's Java code: a new build
                    alone changes the generated description and the run, and
                    stops at the hand-written description that now disagrees
  add_subdirectory  the consumer project with bvfmu added as a subdirectory and
                    no build type: none of bvfmu's tests, benchmarks or example,
                    bvfmu's code optimised and the consumer's left alone
  reproducible      the example FMU built by two clean builds, of this source
                    tree and of a copy of it elsewhere: the same bytes

The steps share the folder --work: install makes work/prefix, find_package
work/find_package, bvfmu_package work/bvfmu_package.
"""

import argparse
import json
import math
import os
import shlex
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

MODEL_CLASS = "com.example.Lag"

# The PROPERTIES of consumer/CMakeLists.txt, in its order, as the model must
# receive them.
PROPERTIES = [
    ("offset.file", "offset.txt"),
    ("at", "user@example.com @BVFMU_GUID@ @ONLY@ @"),
    ("equals", "a=b==c="),
    ("backslash", "C:\\models\\new\\t\\\\ and \\u0041 end\\"),
    ("unicode", "Grüße, 温度 in °C, € and 😀"),
    ("spaces", "   three leading, two trailing  "),
    ("dollar", "${CMAKE_BINARY_DIR} $ENV{HOME} $<CONFIG>"),
    ("marks", "#not a comment !nor this :colon \"quoted\""),
    ("semicolons", "a;b\\;c;"),
    ("empty", ""),
]

# The model's declared start values (consumer/src/com/example/Lag.java) and
# the offset of consumer/data/offset.txt.
STARTS = {"u": 1.0, "T": 2.0, "K": 0.5}
OFFSET = 0.25
STOP_TIME = 10.0


class Failure(Exception):
    pass


# expect_status of a command that must fail, whatever non-zero status it
# gives (make and Ninja give different ones).
FAILS = "non-zero"


def run(command, cwd=None, env=None, expect_status=0):
    """Runs a command; returns (stdout, stderr); fails on another exit status."""
    print("+ " + " ".join(shlex.quote(str(part)) for part in command), flush=True)
    done = subprocess.run([str(part) for part in command], cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = done.stdout.decode("utf-8", "replace")
    err = done.stderr.decode("utf-8", "replace")
    if expect_status == FAILS:
        if done.returncode == 0:
            raise Failure("%s succeeded, but must fail\n--- stdout\n%s\n--- stderr\n%s" % (command[0], out, err))
    elif expect_status is not None and done.returncode != expect_status:
        raise Failure("exit status %d, not %d, of %s\n--- stdout\n%s\n--- stderr\n%s"
                      % (done.returncode, expect_status, command[0], out, err))
    return done.returncode, out, err


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def environment(args):
    env = dict(os.environ)
    env["JAVA_HOME"] = args.java_home
    return env


def configure_and_build(args, build_dir, *cache, source=None):
    env = environment(args)
    run([args.cmake, "-S", source or args.consumer, "-B", build_dir, "-G", args.generator,
         "-DCMAKE_MAKE_PROGRAM=" + args.make_program,
         "-DCMAKE_C_COMPILER=" + args.c_compiler,
         "-DCMAKE_CXX_COMPILER=" + args.cxx_compiler,
         "-DJAVA_HOME=" + args.java_home, *cache], env=env)
    run([args.cmake, "--build", build_dir, "-j3"], env=env)


def expected_y(values):
    """y at the stop time of the exactly stepped lag, for constant inputs."""
    target = values["K"] * values["u"]
    return target + (OFFSET - target) * math.exp(-STOP_TIME / values["T"])


def check_fmu(args, fmu, library, sim, plain=False):
    """The archive carries this library, and beside it (unless plain) the
    companion as the FMU's binary; the structure checks pass."""
    if not os.path.isfile(fmu):
        raise Failure("no FMU at %s" % fmu)
    companion = os.path.join(os.path.dirname(library), args.companion_name)
    identifier = os.path.splitext(os.path.basename(fmu))[0]
    suffix = os.path.splitext(args.library_name)[1]
    with zipfile.ZipFile(fmu) as archive:
        binary = archive.read("binaries/%s/%s" % (args.platform, args.library_name))
        binaries = sorted(n for n in archive.namelist() if n.startswith("binaries/%s/" % args.platform))
        own = None if plain else archive.read("binaries/%s/%s%s" % (args.platform, identifier, suffix))
    with open(library, "rb") as f:
        if binary != f.read():
            raise Failure("%s does not carry the library %s" % (fmu, library))
    expected = ["binaries/%s/" % args.platform, "binaries/%s/%s" % (args.platform, args.library_name)]
    if not plain:
        expected = sorted(expected + ["binaries/%s/%s%s" % (args.platform, identifier, suffix)])
        with open(companion, "rb") as f:
            if own != f.read():
                raise Failure("%s does not carry the companion %s as its binary" % (fmu, companion))
    if binaries != expected:
        raise Failure("%s: binaries %r, expected %r" % (fmu, binaries, expected))
    run([sys.executable, args.check_fmu, fmu, "--guid", args.guid, "--library", library,
         "--platform", args.platform] + ([] if plain else ["--companion", companion]))
    if args.with_sim:
        _, usage, _ = run([sim, "--help"])
        if "validate FMU" in usage:
            run([sim, "validate", fmu], env=environment(args))


def simulate(args, sim, fmu, work, starts=STARTS, cases=None):
    """Co-simulates the FMU with its declared starts and with other values."""
    if not args.with_sim:
        print("bvfmu-sim is not built: no co-simulation")
        return
    if cases is None:
        cases = [({}, "declared start values"), ({"u": 3.0, "T": 4.0}, "values set with --set")]
    for index, (settings, what) in enumerate(cases):
        values = dict(starts, **settings)
        result = os.path.join(work, "run%d.csv" % index)
        command = [sim, fmu, "--no-progress", "--output-file", result]
        for name, value in settings.items():
            command += ["--set", "%s=%r" % (name, value)]
        run(command, env=environment(args))
        with open(result) as f:
            rows = [line.strip() for line in f if line.strip()]
        if rows[0] != "time,y":
            raise Failure("%s: header %r, not 'time,y'" % (result, rows[0]))
        time, y = (float(cell) for cell in rows[-1].split(","))
        want = expected_y(values)
        if abs(time - STOP_TIME) > 1e-12 or abs(y - want) > 1e-9:
            raise Failure("with %s the last row is %s; expected time %g, y %.17g"
                          % (what, rows[-1], STOP_TIME, want))


def cmake_fmu(args):
    return os.path.join(args.work, "find_package", "fmu", "Lag.fmu")


def command_fmu(args):
    return os.path.join(args.work, "bvfmu_package", "Lag.fmu")


def prefix(args):
    return os.path.join(args.work, "prefix")


# ---- The steps ----------------------------------------------------------------

def step_install(args):
    root = fresh(prefix(args))
    # As docs/packaging.md says to install: stripped.
    run([args.cmake, "--install", args.bvfmu_build, "--prefix", root, "--strip"])
    needed = [
        "bin/bvfmu-package",
        "%s/%s" % (args.libdir, args.library_name),
        "%s/%s" % (args.libdir, args.companion_name),
        "include/bvfmu/fmi2Functions.h",
        "include/bvfmu/fmi2FunctionTypes.h",
        "include/bvfmu/fmi2TypesPlatform.h",
        "include/bvfmu/bvfmu.h",
        "share/bvfmu/java/bvfmu-java.jar",
        "%s/cmake/bvfmu/bvfmuConfig.cmake" % args.libdir,
        "%s/cmake/bvfmu/bvfmuConfigVersion.cmake" % args.libdir,
        "%s/cmake/bvfmu/bvfmuTargets.cmake" % args.libdir,
        "%s/cmake/bvfmu/BvfmuFmu.cmake" % args.libdir,
        "%s/cmake/bvfmu/BvfmuReproducibleJar.cmake" % args.libdir,
    ]
    if args.with_sim:
        needed.append("bin/bvfmu-sim")
    missing = [path for path in needed if not os.path.isfile(os.path.join(root, path))]
    if missing:
        raise Failure("not installed: " + ", ".join(missing))
    for program in ("bin/bvfmu-package", "bin/bvfmu-sim" if args.with_sim else None):
        if program and not os.access(os.path.join(root, program), os.X_OK):
            raise Failure("%s is not executable" % program)
    readelf = shutil.which("readelf")
    if args.platform == "linux64" and readelf:
        _, sections, _ = run([readelf, "-S", "-W", os.path.join(root, args.libdir, args.library_name)])
        if ".debug_info" in sections or ".symtab" in sections:
            raise Failure("the installed library is not stripped:\n" + sections)
    _, out, _ = run([os.path.join(root, "bin", "bvfmu-package"), "--version"])
    if out.strip() != "bvfmu-package " + args.version:
        raise Failure("bvfmu-package --version says %r" % out.strip())


def step_find_package(args):
    build = fresh(os.path.join(args.work, "find_package"))
    configure_and_build(args, build, "-DCMAKE_PREFIX_PATH=" + prefix(args), "-DCMAKE_BUILD_TYPE=Release")
    sim = os.path.join(prefix(args), "bin", "bvfmu-sim")
    for fmu in (cmake_fmu(args), os.path.join(build, "fmu", "LagTemplate.fmu"),
                os.path.join(build, "fmu", "LagPlain.fmu")):
        check_fmu(args, fmu, os.path.join(prefix(args), args.libdir, args.library_name), sim,
                  plain=fmu.endswith("LagPlain.fmu"))
        simulate(args, sim, fmu, build)


def step_bvfmu_package(args):
    work = fresh(os.path.join(args.work, "bvfmu_package"))
    package = os.path.join(prefix(args), "bin", "bvfmu-package")
    jar = os.path.join(args.work, "find_package", "lag.jar")
    inputs = ["--model-class", MODEL_CLASS, "--jar", jar,
              "--resource", os.path.join(args.consumer, "data", "offset.txt")]
    for key, value in PROPERTIES:
        inputs += ["--property", "%s=%s" % (key, value)]
    env = environment(args)
    # A C locale, as a bare CI shell has it: non-ASCII properties still arrive whole.
    c_env = dict(env, LC_ALL="C", LANG="C")

    # Named output; and the default NAME.fmu in the current folder, the command
    # called through a relative symbolic link, as from a bin folder on PATH.
    run([package, "--name", "Lag", *inputs, "--output", command_fmu(args)], cwd=work, env=c_env)
    default_dir = fresh(os.path.join(work, "default"))
    link = os.path.join(work, "bvfmu-package")
    os.symlink(os.path.relpath(package, work), link)
    run([link, "--name", "Lag", *inputs], cwd=default_dir, env=env)

    reference = cmake_fmu(args)
    for fmu in (command_fmu(args), os.path.join(default_dir, "Lag.fmu")):
        compare_archives(reference, fmu)

    # The template route: the template filled in as bvfmu_add_fmu fills it.
    with open(os.path.join(args.consumer, "template", "modelDescription.xml.in")) as f:
        template = f.read()
    for placeholder, value in (("@BVFMU_FMU_NAME@", "LagTemplate"), ("@BVFMU_GUID@", args.guid),
                               ("@BVFMU_VERSION@", args.version), ("@BVFMU_MODEL_IDENTIFIER@", "LagTemplate")):
        template = template.replace(placeholder, value)
    description = os.path.join(work, "modelDescription.xml")
    with open(description, "w") as f:
        f.write(template)
    run([package, "--name", "LagTemplate", "--model-class", MODEL_CLASS, "--jar", jar,
         "--resource", os.path.join(args.consumer, "data", "offset.txt"), "--property", "offset.file=offset.txt",
         "--model-description", description, "--output", os.path.join(work, "LagTemplate.fmu")], env=env)
    compare_archives(os.path.join(args.work, "find_package", "fmu", "LagTemplate.fmu"),
                     os.path.join(work, "LagTemplate.fmu"))

    # The library alone as the binary, as PLAIN_LIBRARY packages it.
    run([package, "--name", "LagPlain", "--model-class", MODEL_CLASS, "--jar", jar, "--plain-library",
         "--resource", os.path.join(args.consumer, "data", "offset.txt"), "--property", "offset.file=offset.txt",
         "--output", os.path.join(work, "LagPlain.fmu")], env=env)
    compare_archives(os.path.join(args.work, "find_package", "fmu", "LagPlain.fmu"),
                     os.path.join(work, "LagPlain.fmu"))

    # Refusals: status 2 and one line naming the fix.
    refusals = [
        (["--model-class", MODEL_CLASS, "--jar", jar], "bvfmu-package: --name is required"),
        (["--name", "Lag", *inputs, "--guid", args.guid], "bvfmu-package: --guid is set by bvfmu-package itself"),
        (["--name", "Lag", *inputs, "--library", "x.so"], "bvfmu-package: --library is set by bvfmu-package itself"),
        (["--name", "Lag", *inputs, "--colour", "red"], "bvfmu-package: unknown argument '--colour'"),
        (["--name", "Lag", "--model-class", MODEL_CLASS, "--jar"], "bvfmu-package: --jar needs a value"),
        (["--name", "Lag", "--model-class", "com.example.Missing", "--jar", jar],
         "FmuTool: model class com.example.Missing not found"),
        (["--name", "Lag", "--model-class", MODEL_CLASS], "FmuTool: --jar is required"),
        (["--name", "Lag", *inputs, "--companion", "x.so"], "bvfmu-package: --companion is set by bvfmu-package"),
        (["--name", "Lag", *inputs, "--plain-library", "--bundle-runtime"],
         "FmuTool: --bundle-runtime needs the companion as the FMU's binary"),
    ]
    refused = fresh(os.path.join(work, "refused"))
    for arguments, message in refusals:
        _, _, err = run([package, *arguments], cwd=refused, env=env, expect_status=2)
        lines = err.strip().splitlines()
        if len(lines) != 1 or not lines[0].startswith(message):
            raise Failure("bvfmu-package %s\nsaid %r\nexpected one line starting %r"
                          % (" ".join(arguments), err, message))
    if os.listdir(refused):
        raise Failure("a refused bvfmu-package left files behind: %s" % os.listdir(refused))


def compare_archives(reference, other):
    with zipfile.ZipFile(reference) as a, zipfile.ZipFile(other) as b:
        names_a, names_b = a.namelist(), b.namelist()
        if names_a != names_b:
            raise Failure("the entries differ:\n  %s: %s\n  %s: %s" % (reference, names_a, other, names_b))
        for name in names_a:
            if a.read(name) != b.read(name):
                raise Failure("entry %s differs between %s and %s" % (name, reference, other))
    with open(reference, "rb") as f, open(other, "rb") as g:
        if f.read() != g.read():
            raise Failure("%s and %s hold the same entries but are not the same bytes" % (reference, other))


def model_properties(args, fmu):
    """The FMU's properties as Properties.load with a UTF-8 reader gives them."""
    _, out, _ = run([args.java, "-cp", args.properties_dump, "PropertiesDump", fmu])
    found = {}
    for line in out.splitlines():
        key, _, hex_value = line.partition("=")
        found[key] = bytes.fromhex(hex_value).decode("utf-8")
    return found


def check_properties(args, fmu):
    expected = dict(PROPERTIES, **{"model.class": MODEL_CLASS, "model.java.release": "11"})
    found = model_properties(args, fmu)
    wrong = ["%s: %r, expected %r" % (key, found.get(key), value)
             for key, value in sorted(expected.items()) if found.get(key) != value]
    wrong += ["%s: not a property of the model" % key for key in sorted(set(found) - set(expected))]
    if wrong:
        raise Failure("model.properties of %s:\n  " % fmu + "\n  ".join(wrong))


def step_properties(args):
    for fmu in (cmake_fmu(args), command_fmu(args)):
        check_properties(args, fmu)


def step_add_fmu_refusals(args):
    """bvfmu_add_fmu refuses a bad call at configure time with a message naming it."""
    work = fresh(os.path.join(args.work, "add_fmu_refusals"))
    common = "NAME Lag MODEL_CLASS com.example.Lag JARS lag.jar"
    cases = [
        ("MODEL_CLASS com.example.Lag JARS lag.jar", "bvfmu_add_fmu: NAME is required"),
        ("NAME Lag JARS lag.jar", "bvfmu_add_fmu: MODEL_CLASS is required"),
        ("COLOUR red " + common, "bvfmu_add_fmu: unknown arguments: COLOUR;red"),
        (common + " lib/gson", "JARS entry 'lib/gson' is neither an add_jar target nor a .jar file"),
        ("NAME Lag MODEL_CLASS com.example.Lag-1 JARS lag.jar", "MODEL_CLASS 'com.example.Lag-1' is not a Java class"),
        (common + " PROPERTIES [=[=value]=]", "PROPERTIES entry '=value' must read key=value"),
        (common + " PROPERTIES [=[key value]=]", "PROPERTIES entry 'key value' must read key=value"),
        (common + " PROPERTIES model.class=com.example.Other", "model.class is set by MODEL_CLASS"),
        (common + ' PROPERTIES "two=lines\nof text"', "holds a line break"),
        (common + " RESOURCES model.properties", "the resource model.properties would replace a file"),
        ("NAME Lag MODEL_CLASS com.example.Lag JARS lag.jar a/lag.jar", "two jars are named lag.jar"),
        (common + " PLAIN_LIBRARY BUNDLE_RUNTIME", "BUNDLE_RUNTIME needs the companion: leave out PLAIN_LIBRARY"),
    ]
    for index, (call, message) in enumerate(cases):
        project = fresh(os.path.join(work, str(index)))
        with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.20)\nproject(refused NONE)\n"
                    "find_package(bvfmu 6 REQUIRED)\nbvfmu_add_fmu(%s)\n" % call)
        _, out, err = run([args.cmake, "-S", project, "-B", os.path.join(project, "build"),
                           "-G", args.generator, "-DCMAKE_MAKE_PROGRAM=" + args.make_program,
                           "-DCMAKE_PREFIX_PATH=" + prefix(args), "-DJAVA_HOME=" + args.java_home],
                          env=environment(args), expect_status=1)
        if message not in " ".join(err.split()):
            raise Failure("bvfmu_add_fmu(%s)\nsaid %s\nexpected %r" % (call, err, message))


def declared_start(fmu, name):
    with zipfile.ZipFile(fmu) as archive:
        root = ET.fromstring(archive.read("modelDescription.xml"))
    for variable in root.iter("ScalarVariable"):
        if variable.get("name") == name:
            return variable.find("Real").get("start")
    raise Failure("%s declares no variable %s" % (fmu, name))


def step_start_value(args):
    """A start value changed in the Java code reaches the description and the run."""
    work = fresh(os.path.join(args.work, "start_value"))
    source = os.path.join(work, "consumer")
    shutil.copytree(args.consumer, source)
    build = os.path.join(work, "build")
    configure_and_build(args, build, "-DCMAKE_PREFIX_PATH=" + prefix(args), "-DCMAKE_BUILD_TYPE=Release",
                        source=source)
    fmu = os.path.join(build, "fmu", "Lag.fmu")
    sim = os.path.join(prefix(args), "bin", "bvfmu-sim")
    model = os.path.join(source, "src", "com", "example", "Lag.java")
    for start in (1.0, 3.0):
        if start != STARTS["u"]:
            with open(model) as f:
                text = f.read()
            declaration = "@Input(start = %g, " % STARTS["u"]
            if text.count(declaration) != 1:
                raise Failure("%s does not declare u with %r" % (model, declaration))
            with open(model, "w") as f:
                f.write(text.replace(declaration, "@Input(start = %g, " % start))
            # The build alone, no new configure: the FMU depends on the model's jar.
            run([args.cmake, "--build", build, "-j3", "--target", "Lag_fmu"], env=environment(args))
            # The hand-written description now disagrees with the code: the build says so.
            # Ninja shows a failed command's output on its stdout, make leaves it on stderr.
            _, out, err = run([args.cmake, "--build", build, "-j3", "--target", "LagTemplate_fmu"],
                              env=environment(args), expect_status=FAILS)
            out += err
            if "FmuTool: " not in out or "startInputs() of com.example.Lag gives 3.0" not in out:
                raise Failure("the template's old start value passed the build:\n" + out)
        if float(declared_start(fmu, "u")) != start:
            raise Failure("after u's start became %g, the description says %s" % (start, declared_start(fmu, "u")))
        simulate(args, sim, fmu, work, starts=dict(STARTS, u=start), cases=[({}, "u starting at %g" % start)])


def step_add_subdirectory(args):
    build = fresh(os.path.join(args.work, "add_subdirectory"))
    configure_and_build(args, build, "-DBVFMU_SOURCE_DIR=" + args.bvfmu_source,
                        "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON")

    cache = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            cache[name.partition(":")[0]] = value
    for option in ("BVFMU_BUILD_TESTS", "BVFMU_BUILD_BENCHMARKS", "BVFMU_BUILD_EXAMPLES", "BVFMU_INSTALL"):
        if cache.get(option) != "OFF":
            raise Failure("%s is %r in a subproject, not OFF" % (option, cache.get(option)))
    if cache.get("CMAKE_BUILD_TYPE"):
        raise Failure("bvfmu set the parent's build type to %r" % cache["CMAKE_BUILD_TYPE"])

    # No build type: bvfmu's own code gets the Release flags, the parent's none.
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    library_sources = [c for c in commands if os.sep + "src" + os.sep + "fmi" + os.sep in c["file"]]
    tool = [c for c in commands if c["file"].endswith("tool.c")]
    if not library_sources or not tool:
        raise Failure("compile_commands.json lacks the library's or the consumer's sources")
    for c in library_sources:
        words = shlex.split(c["command"])
        if "-O3" not in words or "-DNDEBUG" not in words:
            raise Failure("the library is compiled without the Release flags: %s" % c["command"])
    if any(word.startswith("-O") for word in shlex.split(tool[0]["command"])):
        raise Failure("bvfmu's flags reached the consumer's own target: %s" % tool[0]["command"])

    # The consumer's own test runs the FMU with bvfmu::bvfmu-sim.
    if args.with_sim:
        run([os.path.join(os.path.dirname(args.cmake), "ctest"), "--test-dir", build, "-R", "^Lag.run$",
             "--output-on-failure", "--no-tests=error"], env=environment(args))
    fmu = os.path.join(build, "fmu", "Lag.fmu")
    sim = os.path.join(build, "bvfmu", "tools", "bvfmu-sim", "bvfmu-sim")
    check_fmu(args, fmu, os.path.join(build, "bvfmu", "lib", args.library_name), sim)
    check_properties(args, fmu)
    simulate(args, sim, fmu, build)


def step_reproducible(args):
    work = fresh(os.path.join(args.work, "reproducible"))
    copy = os.path.join(work, "source")
    shutil.copytree(args.bvfmu_source, copy, symlinks=True,
                    ignore=lambda folder, names: [n for n in names if n in (".git", ".venv", "build")
                                                   or n.startswith("build-")])
    fmus = []
    for index, source in enumerate((args.bvfmu_source, copy)):
        build = os.path.join(work, "build%d" % index)
        run([args.cmake, "-S", source, "-B", build, "-G", args.generator,
             "-DCMAKE_MAKE_PROGRAM=" + args.make_program, "-DCMAKE_C_COMPILER=" + args.c_compiler,
             "-DCMAKE_CXX_COMPILER=" + args.cxx_compiler, "-DJAVA_HOME=" + args.java_home,
             "-DBVFMU_BUILD_TESTS=OFF", "-DBVFMU_BUILD_BENCHMARKS=OFF", "-DBVFMU_BUILD_SIM=OFF",
             "-DBVFMU_BUILD_MAVEN=OFF", "-DBVFMU_INSTALL=OFF"], env=environment(args))
        run([args.cmake, "--build", build, "-j3", "--target", "MassSpringDamper_fmu"], env=environment(args))
        fmus.append(os.path.join(build, "fmu", "MassSpringDamper.fmu"))
    compare_archives(*fmus)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("step", choices=["install", "find_package", "bvfmu_package", "properties",
                                         "start_value", "add_fmu_refusals", "add_subdirectory", "reproducible"])
    for option in ("cmake", "generator", "make-program", "c-compiler", "cxx-compiler", "java-home", "java",
                   "bvfmu-source", "bvfmu-build", "consumer", "work", "libdir", "version", "guid", "platform",
                   "library-name", "companion-name", "check-fmu", "properties-dump"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--with-sim", action="store_true", help="bvfmu-sim is built and installed")
    args = parser.parse_args()
    try:
        globals()["step_" + args.step](args)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("passed: %s" % args.step)
    return 0


if __name__ == "__main__":
    sys.exit(main())
