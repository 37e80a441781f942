"""The Java release an FMU states is the one its classes need.

The example model compiled by a newer JDK (--newer-jdk, e.g. Temurin 25):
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


def model_jar(args, work, release):
    """The example model compiled by the newer JDK, with --release RELEASE or without (None)."""
    classes = os.path.join(work, "classes-%s" % release)
    os.makedirs(classes)
    command = [os.path.join(args.newer_jdk, "bin", "javac"), "-d", classes, "-cp", args.bvfmu_jar,
               os.path.join(args.example_sources, SOURCE)]
    if release:
        command[1:1] = ["--release", str(release)]
    run(command)
    jar = os.path.join(work, "release-%s" % release, "MassSpringDamper.jar")
    os.makedirs(os.path.dirname(jar))
    run([os.path.join(args.newer_jdk, "bin", "jar"), "--create", "--file", jar, "-C", classes, "."])
    return jar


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
    for option in ("java", "java-release", "newer-jdk", "bvfmu-jar", "example-sources", "library", "guid",
                   "model-identifier", "platform", "sim"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    newer_java = os.path.join(args.newer_jdk, "bin", "java")
    newer = int(re.search(r'version "(\d+)', run([newer_java, "-version"])).group(1))
    older = int(re.search(r'version "(\d+)', run([args.java, "-version"])).group(1))
    if newer <= older:
        print("FAILED: --newer-jdk is Java %d, not newer than the build's Java %d" % (newer, older), file=sys.stderr)
        return 1
    oldest = int(args.java_release)
    work = tempfile.mkdtemp(prefix="bvfmu-java-release-")
    try:
        unreleased = model_jar(args, work, None)
        refused = os.path.join(work, "refused.fmu")
        out = package(args, args.java, unreleased, refused, expect=2)
        wanted = ("FmuTool: MassSpringDamper.jar!/brivat/vantrel/examples/MassSpringDamper.class is compiled for "
                  "Java %d, newer than the Java %d that runs the packager: compile the model with `--release %d` "
                  "(javac) or <maven.compiler.release>%d</maven.compiler.release> (Maven)"
                  % (newer, older, oldest, oldest))
        if not out.startswith(wanted) or len(out.strip().splitlines()) != 1:
            raise Failure("packaging classes of Java %d said\n%s\nexpected one line starting\n%s" % (newer, out, wanted))
        if os.path.exists(refused):
            raise Failure("the refused packaging wrote %s" % refused)

        released = os.path.join(work, "released.fmu")
        package(args, args.java, model_jar(args, work, oldest), released)
        if stated_release(released) != (oldest, oldest):
            raise Failure("the FMU of a --release %d build states Java %s" % (oldest, stated_release(released)))

        newest = os.path.join(work, "newest.fmu")
        package(args, newer_java, unreleased, newest)
        if stated_release(newest) != (newer, newer):
            raise Failure("the FMU of Java %d classes states Java %s" % (newer, stated_release(newest)))
        out = run([args.sim, newest, "--no-progress", "--output-file", os.path.join(work, "newest.csv")], expect=4)
        if "needs Java %d or later, and this VM is Java %d" % (newer, older) not in out:
            raise Failure("bvfmu-sim in Java %d ran an FMU that needs Java %d, saying\n%s" % (older, newer, out))
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("passed: the FMU states the Java release of its classes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
