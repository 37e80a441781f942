"""Structural checks of a bvfmu FMU: the model description against FMI 2.0
and against the library's variable layout, and the archive's layout.

Usage: check_fmu.py FMU --guid GUID --library BUILT_LIBRARY [--companion BUILT_COMPANION]
           [--platform linux64]
With --companion the FMU's binary is the companion, named after the FMU (its
file name as a C identifier), with the library beside it; without, the
library alone is the binary.
Prints every problem found and exits with 1 if there is any.
"""

import argparse
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

LOG_CATEGORIES = ["logAll", "logError", "logFmiCall", "logEvent"]

# CoSimulation capabilities: the library steps synchronously, keeps no FMU
# state, has no derivatives, and needs the host's Java VM.
REQUIRED_TRUE = ["needsExecutionTool", "canHandleVariableCommunicationStepSize"]
REQUIRED_FALSE = ["canInterpolateInputs", "canRunAsynchronuously", "canGetAndSetFMUstate",
                  "canSerializeFMUstate", "providesDirectionalDerivative"]

# FMI 2.0 combinations of causality and variability, with the initial values
# allowed for each (the first is the default; None: initial must be absent).
ALLOWED = {
    ("parameter", "fixed"): ["exact"],
    ("parameter", "tunable"): ["exact"],
    ("calculatedParameter", "fixed"): ["calculated", "approx"],
    ("calculatedParameter", "tunable"): ["calculated", "approx"],
    ("input", "discrete"): [None],
    ("input", "continuous"): [None],
    ("output", "constant"): ["exact"],
    ("output", "discrete"): ["calculated", "exact", "approx"],
    ("output", "continuous"): ["calculated", "exact", "approx"],
    ("local", "constant"): ["exact"],
    ("local", "fixed"): ["calculated", "approx"],
    ("local", "tunable"): ["calculated", "approx"],
    ("local", "discrete"): ["calculated", "exact", "approx"],
    ("local", "continuous"): ["calculated", "exact", "approx"],
    ("independent", "continuous"): [None],
}


def truth(value):
    return value in ("true", "1")


def check_model_description(xml_bytes, guid, model_identifier):
    problems = []
    root = ET.fromstring(xml_bytes)
    if root.tag != "fmiModelDescription":
        return ["root element is %s, not fmiModelDescription" % root.tag]
    if root.get("fmiVersion") != "2.0":
        problems.append("fmiVersion is %r, not '2.0'" % root.get("fmiVersion"))
    for attribute in ("modelName", "guid"):
        if not root.get(attribute):
            problems.append("fmiModelDescription lacks %s" % attribute)
    if root.get("guid") != guid:
        problems.append("guid %r differs from the library's %r" % (root.get("guid"), guid))
    if root.find("ModelExchange") is not None:
        problems.append("a ModelExchange element: the FMU is driven by co-simulation steps only")

    cosimulation = root.findall("CoSimulation")
    if len(cosimulation) != 1:
        problems.append("%d CoSimulation elements, expected 1" % len(cosimulation))
    else:
        cs = cosimulation[0]
        if cs.get("modelIdentifier") != model_identifier:
            problems.append("modelIdentifier %r, but the library is %r" % (cs.get("modelIdentifier"),
                                                                          model_identifier))
        for flag in REQUIRED_TRUE:
            if not truth(cs.get(flag, "false")):
                problems.append("CoSimulation %s must be true" % flag)
        for flag in REQUIRED_FALSE:
            if truth(cs.get(flag, "false")):
                problems.append("CoSimulation %s must be false" % flag)
        if cs.get("maxOutputDerivativeOrder", "0") != "0":
            problems.append("maxOutputDerivativeOrder must be 0")

    categories = [c.get("name") for c in root.findall("LogCategories/Category")]
    if categories != LOG_CATEGORIES:
        problems.append("LogCategories %r, expected %r" % (categories, LOG_CATEGORIES))

    experiment = root.find("DefaultExperiment")
    if experiment is not None:
        start = float(experiment.get("startTime", "0"))
        stop = float(experiment.get("stopTime", "inf"))
        step = float(experiment.get("stepSize", "1"))
        if not (start < stop and step > 0):
            problems.append("DefaultExperiment needs startTime < stopTime and stepSize > 0")

    units = {u.get("name") for u in root.findall("UnitDefinitions/Unit")}
    variables = root.findall("ModelVariables/ScalarVariable")
    names, references = set(), set()
    by_reference = {}
    for index, variable in enumerate(variables, start=1):
        name = variable.get("name")
        where = "variable %d (%s)" % (index, name)
        if not name or variable.get("valueReference") is None:
            problems.append("%s lacks name or valueReference" % where)
            continue
        if name in names:
            problems.append("%s: the name is used twice" % where)
        names.add(name)
        reference = int(variable.get("valueReference"))
        if reference in references:
            problems.append("%s: value reference %d is used twice" % (where, reference))
        references.add(reference)
        real = variable.find("Real")
        if real is None or len(variable) != 1:
            problems.append("%s: the library has Real variables only" % where)
            continue
        if real.get("unit") and real.get("unit") not in units:
            problems.append("%s: unit %r is not in UnitDefinitions" % (where, real.get("unit")))
        causality = variable.get("causality", "local")
        variability = variable.get("variability", "continuous")
        initial_values = ALLOWED.get((causality, variability))
        if initial_values is None:
            problems.append("%s: causality %s with variability %s is not allowed" % (where, causality,
                                                                                    variability))
            continue
        initial = variable.get("initial", initial_values[0])
        if initial not in initial_values:
            problems.append("%s: initial=%r is not allowed for %s %s" % (where, variable.get("initial"),
                                                                       causality, variability))
            continue
        has_start = real.get("start") is not None
        needs_start = causality == "input" or initial in ("exact", "approx")
        if needs_start and not has_start:
            problems.append("%s: a start value is required" % where)
        if not needs_start and has_start:
            problems.append("%s: a start value is not allowed with initial=%s" % (where, initial))
        by_reference[reference] = (index, name, causality, initial)

    # The library's layout: outputs, their copies, then what the host sets.
    # A description may leave the copies out: the host never asks for them.
    outputs = sorted(r for r, v in by_reference.items() if v[2] == "output")
    n_out = len(outputs)
    if outputs != list(range(n_out)):
        problems.append("the outputs must have value references 0..%d, found %r" % (n_out - 1, outputs))
    copies_listed = any(r in by_reference and by_reference[r][2] not in ("input", "parameter")
                        for r in range(n_out, 2 * n_out))
    for reference in range(n_out, 2 * n_out) if copies_listed else []:
        if reference not in by_reference:
            problems.append("no variable in the output copy block at value reference %d" % reference)
        elif by_reference[reference][2] in ("input", "parameter", "output"):
            problems.append("value reference %d lies in the output copy block, but %s has causality %s"
                            % ((reference,) + by_reference[reference][1:3]))
    rest = sorted(r for r in by_reference if r >= 2 * n_out)
    if rest != list(range(2 * n_out, 2 * n_out + len(rest))):
        problems.append("the input block must follow without gaps from %d, found %r" % (2 * n_out, rest))
    for reference in rest:
        if by_reference[reference][2] not in ("input", "parameter"):
            problems.append("value reference %d is in the input block, but %s has causality %s"
                            % ((reference,) + by_reference[reference][1:3]))

    output_indices = sorted(v[0] for v in by_reference.values() if v[2] == "output")
    listed = [int(u.get("index")) for u in root.findall("ModelStructure/Outputs/Unknown")]
    if sorted(listed) != output_indices:
        problems.append("ModelStructure/Outputs lists %r, the outputs are %r" % (listed, output_indices))
    initial_unknowns = sorted(v[0] for v in by_reference.values()
                              if v[2] == "output" and v[3] in ("approx", "calculated")
                              or v[2] == "calculatedParameter")
    listed = [int(u.get("index")) for u in root.findall("ModelStructure/InitialUnknowns/Unknown")]
    if sorted(listed) != initial_unknowns:
        problems.append("ModelStructure/InitialUnknowns lists %r, expected %r" % (listed, initial_unknowns))
    for unknown in root.findall("ModelStructure/*/Unknown"):
        for dependency in (unknown.get("dependencies") or "").split():
            if not 1 <= int(dependency) <= len(variables):
                problems.append("Unknown %s depends on index %s, which does not exist"
                                % (unknown.get("index"), dependency))
    return problems


def jar_entries(archive, name):
    with zipfile.ZipFile(io.BytesIO(archive.read(name))) as jar:
        return set(jar.namelist())


def fmu_identifier(fmu):
    """The model identifier packaging gives an FMU: its name as a C identifier."""
    stem = os.path.splitext(os.path.basename(fmu))[0]
    identifier = re.sub(r"[^A-Za-z0-9_]", "_", stem)
    return "_" + identifier if identifier[:1].isdigit() else identifier


def check_archive(fmu, guid, library, platform, companion=None):
    problems = []
    library_name = os.path.basename(library)
    model_identifier = os.path.splitext(library_name)[0]
    suffix = os.path.splitext(library_name)[1]
    binary_name = library_name
    if companion:
        model_identifier = fmu_identifier(fmu)
        binary_name = model_identifier + suffix
    with zipfile.ZipFile(fmu) as archive:
        names = archive.namelist()
        for info in archive.infolist():
            if info.filename.startswith("/") or ".." in info.filename.split("/"):
                problems.append("entry %s is not a relative path inside the FMU" % info.filename)
            if info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
                problems.append("entry %s is neither stored nor deflated" % info.filename)
        required = ["modelDescription.xml", "binaries/%s/%s" % (platform, library_name),
                    "binaries/%s/%s" % (platform, binary_name),
                    "resources/model.properties", "resources/bvfmu-java.jar",
                    "documentation/externalDependencies.txt"]
        for name in required:
            if name not in names:
                problems.append("the archive lacks %s" % name)
        if problems:
            return problems
        platforms = {n.split("/")[1] for n in names if n.startswith("binaries/") and n.count("/") >= 2}
        if platforms != {platform}:
            problems.append("binaries for %r, expected only %s" % (sorted(platforms), platform))

        problems += check_model_description(archive.read("modelDescription.xml"), guid, model_identifier)

        binary = archive.read("binaries/%s/%s" % (platform, library_name))
        with open(library, "rb") as built:
            if hashlib.sha256(binary).digest() != hashlib.sha256(built.read()).digest():
                problems.append("the packaged binary is not the library that was built (%s)" % library)
        if companion:
            with open(companion, "rb") as built:
                packaged = archive.read("binaries/%s/%s" % (platform, binary_name))
                if hashlib.sha256(packaged).digest() != hashlib.sha256(built.read()).digest():
                    problems.append("the packaged %s is not the companion that was built (%s)"
                                    % (binary_name, companion))
        if guid.encode() not in binary:
            problems.append("the packaged binary does not carry the GUID %s" % guid)

        jars = sorted(n for n in names if re.fullmatch(r"resources/[^/]+\.jar", n))
        classes = set()
        for jar in jars:
            classes |= jar_entries(archive, jar)
        if "brivat/vantrel/BrivatSim.class" not in jar_entries(archive, "resources/bvfmu-java.jar"):
            problems.append("resources/bvfmu-java.jar lacks brivat.vantrel.BrivatSim")
        properties = archive.read("resources/model.properties").decode("utf-8")
        match = re.search(r"^model\.class\s*[=:]\s*(\S+)\s*$", properties, re.MULTILINE)
        if not match:
            problems.append("resources/model.properties names no model.class")
        elif match.group(1).replace(".", "/") + ".class" not in classes:
            problems.append("model class %s is in none of the jars %r" % (match.group(1), jars))
        dependencies = archive.read("documentation/externalDependencies.txt").decode("utf-8")
        for jar in jars:
            if jar not in dependencies:
                problems.append("documentation/externalDependencies.txt does not name %s" % jar)
    return problems


def check_linkage(library):
    """The library finds the host's VM at run time: it must not depend on libjvm."""
    if sys.platform == "darwin":
        tool = shutil.which("otool")
        command = [tool, "-L", library]
    else:
        tool = shutil.which("readelf")
        command = [tool, "-d", library]
    if not tool:
        return []
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return ["the library is linked against libjvm"] if "libjvm" in output else []


def exported_functions(library):
    """The functions a shared library exports; None when no tool can list them."""
    tool = shutil.which("nm")
    if not tool:
        return None
    command = [tool, "-gU", library] if sys.platform == "darwin" else [tool, "-D", "--defined-only", library]
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    names = set()
    for line in output.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in ("T", "t"):
            names.add(fields[2].lstrip("_") if sys.platform == "darwin" else fields[2])
    return names


def check_exports(companion, library):
    """The companion exports what the library exports, and nothing else."""
    mine, theirs = exported_functions(companion), exported_functions(library)
    if mine is None or theirs is None:
        return []
    problems = []
    if theirs - mine:
        problems.append("the companion does not export %s" % ", ".join(sorted(theirs - mine)))
    if mine - theirs:
        problems.append("the companion exports more than the library: %s" % ", ".join(sorted(mine - theirs)))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("fmu")
    parser.add_argument("--guid", required=True, help="the GUID the library was built with")
    parser.add_argument("--library", required=True, help="the library that was built")
    parser.add_argument("--companion", help="the companion that was built, when it is the FMU's binary")
    parser.add_argument("--platform", default="darwin64" if sys.platform == "darwin" else "linux64")
    args = parser.parse_args()
    problems = check_archive(args.fmu, args.guid, args.library, args.platform, args.companion)
    problems += check_linkage(args.library)
    if args.companion:
        # It loads the runtime it finds at run time, never at load time.
        problems += [p.replace("the library", "the companion") for p in check_linkage(args.companion)]
        problems += check_exports(args.companion, args.library)
    for problem in problems:
        print("%s: %s" % (args.fmu, problem))
    if not problems:
        print("%s: no problems found" % args.fmu)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
