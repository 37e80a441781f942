"""The Maven route: a consumer project outside the tree, its pom copied from
docs/packaging.md, packaged by `mvn package` against the artifacts the build
just deployed into its repository folder.

The project is the example model (examples/mass-spring-damper) with a JUnit
test of its own (maven/MassSpringDamperTest.java). Its FMU must pass the
structure checks, bvfmu-sim validate and FMPy's validation, co-simulate to
the closed-form response, and equal the CMake route's MassSpringDamper.fmu
entry for entry except the model's jar, which holds the same classes. A
second clean build of the project gives the same bytes. A resource, a
properties file and a compile dependency configured in the pom reach the FMU;
mistakes in the pom fail the build with a message that names them.

Maven's downloads stay in --maven-local, a folder of the build tree kept
from run to run; bvfmu's own artifacts are dropped from it first, so that
each run takes those of this build.
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

MODEL_SOURCE = os.path.join("brivat", "vantrel", "examples", "MassSpringDamper.java")
MODEL_JAR = "resources/MassSpringDamper.jar"


class Failure(Exception):
    pass


def run(command, cwd=None, env=None):
    print("+ " + " ".join(command), flush=True)
    done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = done.stdout.decode("utf-8", "replace")
    if done.returncode != 0:
        raise Failure("exit status %d of %s\n%s" % (done.returncode, " ".join(command), out))
    return out


def docs_pom(docs):
    """The one xml block of the docs that uses the plugin: the consumer's whole pom."""
    with open(docs, encoding="utf-8") as f:
        blocks = re.findall(r"```xml\n(.*?)```", f.read(), re.S)
    poms = [block for block in blocks if "<artifactId>bvfmu-maven-plugin</artifactId>" in block]
    if len(poms) != 1:
        raise Failure("%s shows %d poms that use bvfmu-maven-plugin, not 1" % (docs, len(poms)))
    return poms[0]


def closed_form(t):
    """x and v of m x'' + d x' + k x = 1 from rest, m = 1, d = 0.4, k = 4."""
    m, d, k = 1.0, 0.4, 4.0
    wn = math.sqrt(k / m)
    zeta = d / (2 * math.sqrt(k * m))
    wd = wn * math.sqrt(1 - zeta * zeta)
    decay = math.exp(-zeta * wn * t)
    x = (1 - decay * (math.cos(wd * t) + zeta / math.sqrt(1 - zeta * zeta) * math.sin(wd * t))) / k
    v = decay * wn / math.sqrt(1 - zeta * zeta) * math.sin(wd * t) / k
    return x, v


def check_simulation(args, fmu, work, env):
    result = os.path.join(work, "msd.csv")
    run([args.sim, fmu, "--no-progress", "--output-file", result], env=env)
    with open(result) as f:
        rows = [line.strip() for line in f if line.strip()]
    if rows[0] != "time,x,v":
        raise Failure("%s: header %r, not 'time,x,v'" % (result, rows[0]))
    time, x, v = (float(cell) for cell in rows[-1].split(","))
    want_x, want_v = closed_form(10.0)
    if abs(time - 10.0) > 1e-12 or abs(x - want_x) > 1e-9 or abs(v - want_v) > 1e-9:
        raise Failure("the last row is %s; the closed form at 10 s is x %.17g, v %.17g" % (rows[-1], want_x, want_v))


def check_against_cmake_route(reference, fmu):
    with zipfile.ZipFile(reference) as a, zipfile.ZipFile(fmu) as b:
        if a.namelist() != b.namelist():
            raise Failure("the entries differ:\n  CMake: %s\n  Maven: %s" % (a.namelist(), b.namelist()))
        differing = [name for name in a.namelist() if name != MODEL_JAR and a.read(name) != b.read(name)]
        if differing:
            raise Failure("the Maven FMU differs from the CMake route's in %s" % differing)
        classes = []
        for archive in (a, b):
            with zipfile.ZipFile(archive.open(MODEL_JAR)) as jar:
                classes.append(sorted(n for n in jar.namelist() if n.endswith(".class")))
        if classes[0] != classes[1]:
            raise Failure("the model jars hold other classes: CMake %s, Maven %s" % tuple(classes))


def make_project(args, project, pom):
    main_dir = os.path.join(project, "src", "main", "java")
    test_dir = os.path.join(project, "src", "test", "java", "brivat", "vantrel", "examples")
    os.makedirs(os.path.dirname(os.path.join(main_dir, MODEL_SOURCE)))
    os.makedirs(test_dir)
    shutil.copy(os.path.join(args.example_sources, MODEL_SOURCE), os.path.join(main_dir, MODEL_SOURCE))
    shutil.copy(args.junit_test, test_dir)
    with open(os.path.join(project, "pom.xml"), "w", encoding="utf-8") as f:
        f.write(pom)


def mvn(args, project, env, *options):
    command = [args.mvn, "--batch-mode", "--no-transfer-progress", "-Dmaven.repo.local=" + args.maven_local,
               "-Dbvfmu.repository=file://" + args.repository, *options, "package"]
    print("+ " + " ".join(command), flush=True)
    done = subprocess.run(command, cwd=project, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def mvn_package(args, project, env):
    """The consumer project made afresh in PROJECT and packaged; returns its FMU."""
    make_project(args, project, docs_pom(args.docs))
    status, out = mvn(args, project, env)
    if status != 0:
        raise Failure("mvn package failed:\n" + out)
    if not re.search(r"Tests run: 3, Failures: 0, Errors: 0, Skipped: 0", out):
        raise Failure("the consumer's JUnit tests did not run as expected:\n" + out)
    fmu = os.path.join(project, "target", "MassSpringDamper.fmu")
    if not os.path.isfile(fmu):
        raise Failure("mvn package wrote no %s:\n%s" % (fmu, out))
    return fmu


def check_configuration(args, work, env):
    """Resources, a properties file before the properties, and a compile dependency reach the FMU."""
    pom = docs_pom(args.docs)
    properties = "<properties>\n            <property>maxInternalStep=0.001</property>"
    dependencies = "<dependencies>\n"
    if pom.count(properties) != 1 or pom.count(dependencies) != 1:
        raise Failure("the docs' pom no longer configures the properties as this test expects")
    pom = pom.replace(properties, "<resources><resource>data/table.csv</resource></resources>\n"
                      "          <propertiesFile>data/model.txt</propertiesFile>\n          " + properties)
    pom = pom.replace(dependencies, dependencies + "    <dependency><groupId>org.hamcrest</groupId>"
                      "<artifactId>hamcrest-core</artifactId><version>1.3</version></dependency>\n")
    project = os.path.join(work, "configured")
    make_project(args, project, pom)
    os.makedirs(os.path.join(project, "data"))
    with open(os.path.join(project, "data", "table.csv"), "w") as f:
        f.write("0,1\n")
    with open(os.path.join(project, "data", "model.txt"), "w", encoding="utf-8") as f:
        f.write("table=table.csv\nnote=Grüße\n")
    status, out = mvn(args, project, env)
    if status != 0:
        raise Failure("mvn package of the configured project failed:\n" + out)
    with zipfile.ZipFile(os.path.join(project, "target", "MassSpringDamper.fmu")) as fmu:
        names = fmu.namelist()
        text = fmu.read("resources/model.properties").decode("utf-8")
        dependencies_text = fmu.read("documentation/externalDependencies.txt").decode("utf-8")
    wanted = ["resources/MassSpringDamper.jar", "resources/hamcrest-core-1.3.jar", "resources/table.csv"]
    if [name for name in names if name in wanted] != wanted:
        raise Failure("the configured FMU holds %s; expected %s in this order" % (names, wanted))
    lines = [line for line in text.splitlines() if not line.startswith("#")]
    if lines[2:] != ["table=table.csv", "note=Grüße", "maxInternalStep=0.001"]:
        raise Failure("model.properties of the configured FMU:\n" + text)
    if "resources/hamcrest-core-1.3.jar" not in dependencies_text:
        raise Failure("externalDependencies.txt does not name the dependency's jar:\n" + dependencies_text)


def check_refusals(args, work, env):
    """A mistake in the pom fails the build with one message that names it, and writes no FMU."""
    pom = docs_pom(args.docs)
    scope = "<version>${bvfmu.version}</version>\n      <scope>provided</scope>"
    if pom.count(scope) != 1 or pom.count("<modelClass>brivat.vantrel.examples.MassSpringDamper</modelClass>") != 1:
        raise Failure("the docs' pom no longer declares bvfmu-java and the model class as this test expects")
    cases = [
        (pom, ["-Dbvfmu.platform=darwin64"], "the bvfmu binaries for darwin64 "
         "(brivat.vantrel:bvfmu-native:jar:darwin64:"),
        (pom.replace("brivat.vantrel.examples.MassSpringDamper</modelClass>", "com.example.Missing</modelClass>"), [],
         "FmuTool: model class com.example.Missing not found"),
        (pom.replace(scope, "<version>${bvfmu.version}</version>"), [],
         "brivat.vantrel:bvfmu-java is a compile dependency: declare it with <scope>provided</scope>"),
        (pom.replace("<property>maxInternalStep=0.001</property>", "<property>model.class=x.Y</property>"), [],
         "is set by <modelClass>: remove it from the properties"),
    ]
    for index, (text, options, message) in enumerate(cases):
        project = os.path.join(work, "refused%d" % index)
        make_project(args, project, text)
        status, out = mvn(args, project, env, *options)
        if status == 0 or message not in out:
            raise Failure("mvn package %s (case %d) exited %d without %r:\n%s"
                          % (" ".join(options), index, status, message, out))
        if os.path.exists(os.path.join(project, "target", "MassSpringDamper.fmu")):
            raise Failure("a refused mvn package (case %d) wrote an FMU" % index)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option in ("mvn", "java-home", "docs", "example-sources", "junit-test", "repository", "maven-local",
                   "reference-fmu", "sim", "check-fmu", "guid", "library", "companion", "platform", "fmpy-python"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="bvfmu-maven-")
    try:
        shutil.rmtree(os.path.join(args.maven_local, "brivat"), ignore_errors=True)
        env = dict(os.environ, JAVA_HOME=args.java_home)
        fmu = mvn_package(args, os.path.join(work, "mass-spring-damper"), env)
        # A second clean project, built later (the jar's times would differ by more than zip's 2 s step).
        again = mvn_package(args, os.path.join(work, "again", "mass-spring-damper"), env)
        with open(fmu, "rb") as f, open(again, "rb") as g:
            if f.read() != g.read():
                raise Failure("two clean builds of the project give different FMUs: %s, %s" % (fmu, again))
        run([sys.executable, args.check_fmu, fmu, "--guid", args.guid, "--library", args.library,
             "--platform", args.platform, "--companion", args.companion])
        run([args.sim, "validate", fmu], env=env)
        run([args.fmpy_python, "-c", "import sys; from fmpy.validation import validate_fmu; "
             "problems = validate_fmu(sys.argv[1]); print(*problems, sep='\\n'); sys.exit(1 if problems else 0)",
             fmu])
        check_simulation(args, fmu, work, env)
        check_against_cmake_route(args.reference_fmu, fmu)
        check_configuration(args, work, env)
        check_refusals(args, work, env)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("passed: the Maven route")
    return 0


if __name__ == "__main__":
    sys.exit(main())
