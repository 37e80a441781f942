"""The Java release an FMU states is the one its classes need.

The example model compiled by the build's JDK: with --release 11 the FMU says
Java 11 (externalDependencies.txt and model.java.release of model.properties);
without, it says the JDK's own release; its class files patched to claim the
next release are refused at packaging with the --release fix.

Compiled by a newer JDK (--newer-jdk, e.g. Temurin 25; optional):
  - without --release, packaged by the build's Java (older): refused at
    packaging with the --release fix, no FMU written;
  - with --release 11: the FMU says Java 11 (externalDependencies.txt and
    model.java.release of model.properties);
  - without --release, packaged by the newer JDK's own java: the FMU says that
    release, and bvfmu-sim in the build's older VM refuses it at
    instantiation with the same numbers.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

MODEL = "brivat.vantrel.examples.MassSpringDamper"
SOURCE = os.path.join("brivat", "vantrel", "examples", "MassSpringDamper.java")


class Failure(Exception):
    pass


def run(command, expect=0, env=None):
    print("+ " + " ".join(command), flush=True)
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    out = done.stdout.decode("utf-8", "replace")
    if done.returncode != expect:
        raise Failure("exit status %d, not %d, of %s\n%s" % (done.returncode, expect, " ".join(command), out))
    return out


def model_jar(args, work, jdk, release):
    """The example model compiled by JDK's javac (a dict of javac and jar), with --release RELEASE or without."""
    tag = "%s-%s" % (jdk["name"], release)
    classes = os.path.join(work, "classes-" + tag)
    os.makedirs(classes)
    command = [jdk["javac"], "-d", classes, "-cp", args.bvfmu_jar, os.path.join(args.example_sources, SOURCE)]
    if release:
        command[1:1] = ["--release", str(release)]
    run(command)
    jar = os.path.join(work, tag, "MassSpringDamper.jar")
    os.makedirs(os.path.dirname(jar))
    run([jdk["jar"], "--create", "--file", jar, "-C", classes, "."])
    return jar


def with_class_version(jar, release, work):
    """A copy of JAR whose class files claim to be compiled for RELEASE: what a newer javac would write."""
    patched = os.path.join(work, "patched-%d" % release, os.path.basename(jar))
    os.makedirs(os.path.dirname(patched))
    with zipfile.ZipFile(jar) as source, zipfile.ZipFile(patched, "w") as target:
        for entry in source.infolist():
            data = source.read(entry)
            if entry.filename.endswith(".class"):
                data = data[:6] + (release + 44).to_bytes(2, "big") + data[8:]
            target.writestr(entry, data)
    return patched


def check_refused(args, jar, work, compiled_for, running, oldest):
    refused = os.path.join(work, "refused-%d.fmu" % compiled_for)
    out = package(args, args.java, jar, refused, expect=2)
    wanted = ("FmuTool: MassSpringDamper.jar!/brivat/vantrel/examples/MassSpringDamper.class is compiled for "
              "Java %d, newer than the Java %d that runs the packager: compile the model with `--release %d` "
              "(javac) or <maven.compiler.release>%d</maven.compiler.release> (Maven)"
              % (compiled_for, running, oldest, oldest))
    if not out.startswith(wanted) or len(out.strip().splitlines()) != 1:
        raise Failure("packaging classes of Java %d said\n%s\nexpected one line starting\n%s"
                      % (compiled_for, out, wanted))
    if os.path.exists(refused):
        raise Failure("the refused packaging wrote %s" % refused)


def check_states(args, java, jar, work, release, what):
    fmu = os.path.join(work, "states-%s.fmu" % what.replace(" ", "-"))
    package(args, java, jar, fmu)
    if stated_release(fmu) != (release, release):
        raise Failure("the FMU of %s states Java %s, not %d" % (what, stated_release(fmu), release))
    return fmu


def package(args, java, jar, fmu, expect=0):
    return run([java, "-cp", args.bvfmu_jar, "brivat.vantrel.fmu.FmuTool", "package", "--name", "MassSpringDamper",
                "--model-class", MODEL, "--guid", args.guid, "--model-identifier", args.model_identifier,
                "--library", args.library, "--platform", args.platform, "--bvfmu-jar", args.bvfmu_jar,
                "--jar", jar, "--output", fmu], expect=expect)


def stated_release(fmu):
    """The release of externalDependencies.txt and that of model.properties."""
    with zipfile.ZipFile(fmu) as archive:
        dependencies = archive.read("documentation/externalDependencies.txt").decode("utf-8")
        properties = archive.read("resources/model.properties").decode("utf-8")
    text = re.search(r"A Java virtual machine of version (\d+) or later", dependencies)
    key = re.search(r"^model\.java\.release=(\d+)$", properties, re.M)
    return text and int(text.group(1)), key and int(key.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option in ("java", "javac", "jar-tool", "java-release", "bvfmu-jar", "example-sources", "library", "guid",
                   "model-identifier", "platform", "sim"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--newer-jdk", help="a JDK newer than --java's, e.g. Temurin 25")
    args = parser.parse_args()
    older = int(re.search(r'version "(\d+)', run([args.java, "-version"])).group(1))
    oldest = int(args.java_release)
    build_jdk = {"name": "build", "javac": args.javac, "jar": args.jar_tool}
    work = tempfile.mkdtemp(prefix="bvfmu-java-release-")
    try:
        check_states(args, args.java, model_jar(args, work, build_jdk, oldest), work, oldest,
                     "a --release %d build" % oldest)
        own = model_jar(args, work, build_jdk, None)
        check_states(args, args.java, own, work, older, "classes of the packager's own Java %d" % older)
        check_refused(args, with_class_version(own, older + 1, work), work, older + 1, older, oldest)

        if args.newer_jdk:
            newer_jdk = {"name": "newer", "javac": os.path.join(args.newer_jdk, "bin", "javac"),
                         "jar": os.path.join(args.newer_jdk, "bin", "jar")}
            newer_java = os.path.join(args.newer_jdk, "bin", "java")
            newer = int(re.search(r'version "(\d+)', run([newer_java, "-version"])).group(1))
            if newer <= older:
                raise Failure("--newer-jdk is Java %d, not newer than the build's Java %d" % (newer, older))
            unreleased = model_jar(args, work, newer_jdk, None)
            check_refused(args, unreleased, work, newer, older, oldest)
            check_states(args, args.java, model_jar(args, work, newer_jdk, oldest), work, oldest,
                         "a --release %d build by Java %d" % (oldest, newer))
            newest = check_states(args, newer_java, unreleased, work, newer, "Java %d classes" % newer)
            out = run([args.sim, newest, "--no-progress", "--output-file", os.path.join(work, "newest.csv")],
                      expect=4)
            if "needs Java %d or later, and this VM is Java %d" % (newer, older) not in out:
                raise Failure("bvfmu-sim in Java %d ran an FMU that needs Java %d, saying\n%s" % (older, newer, out))
        else:
            print("no --newer-jdk: only the build's JDK and class files patched to a newer release")
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("passed: the FMU states the Java release of its classes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
