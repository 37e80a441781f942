#!/usr/bin/env python3
"""Ties every simulation class of the tree to the library's table of Java methods.

The library calls the methods of its table (src/bridge/java_methods.cpp) by
name and JNI signature. Each BrivatSim.java of the tree (the shipping one, the
recording test double, the benchmark's and the fuzzer's) must declare every
row, public, static where the table says so; each variant jar of the test
double must lack exactly its one method; and there is one variant per row.
A method renamed or re-typed on one side only fails here, not in a run that
silently counts it as missing.

usage: method_table_check.py --table java_methods.cpp --javac JAVAC --javap JAVAP
           --source ROOT ... --variant-jars DIR
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

ROW = re.compile(r'\{\s*"(\w+)",\s*"([^"]+)",\s*(true|false)\s*\}')
DECLARATION = re.compile(r"^\s*(public\s[^(]*?)\b(\w+)\(.*\);$")


def table_rows(path):
    with open(path, encoding="utf-8") as f:
        rows = [(name, signature, flag == "true") for name, signature, flag in ROW.findall(f.read())]
    if not rows:
        sys.exit("no rows of the method table found in " + path)
    return rows


def declared_methods(javap, class_path):
    """{name: [(descriptor, is_static)]} of the public methods of brivat.vantrel.BrivatSim."""
    out = subprocess.run([javap, "-s", "-cp", class_path, "brivat.vantrel.BrivatSim"],
                         check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout
    methods = {}
    lines = out.splitlines()
    for line, following in zip(lines, lines[1:]):
        match = DECLARATION.match(line)
        if not match or "descriptor:" not in following:
            continue
        modifiers, name = match.group(1), match.group(2)
        descriptor = following.split("descriptor:", 1)[1].strip()
        methods.setdefault(name, []).append((descriptor, " static " in " " + modifiers))
    return methods


def problems_of(methods, rows, lacking=None):
    found = []
    for name, signature, is_static in rows:
        declared = methods.get(name, [])
        if name == lacking:
            if declared:
                found.append("declares %s, which this variant must lack" % name)
            continue
        if (signature, is_static) not in declared:
            found.append("no public %s%s %s (declared: %s)"
                         % ("static " if is_static else "", name, signature, declared or "none"))
    return found


def variant_name(method):
    return "Without" + method[0].upper() + method[1:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    parser.add_argument("--javac", required=True)
    parser.add_argument("--javap", required=True)
    parser.add_argument("--source", action="append", default=[],
                        help="a source root holding brivat/vantrel/BrivatSim.java")
    parser.add_argument("--variant-jars", required=True)
    args = parser.parse_args()

    rows = table_rows(args.table)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for index, root in enumerate(args.source):
            source = os.path.join(root, "brivat", "vantrel", "BrivatSim.java")
            classes = os.path.join(work, str(index))
            os.makedirs(classes)
            subprocess.run([args.javac, "-nowarn", "-d", classes, "-sourcepath", root, source], check=True)
            failures += ["%s: %s" % (source, p) for p in problems_of(declared_methods(args.javap, classes), rows)]

    jars = {os.path.basename(j)[len("brivatsim-"):-len(".jar")]: j
            for j in glob.glob(os.path.join(args.variant_jars, "brivatsim-*.jar"))}
    expected = {"Full"} | {variant_name(name) for name, _, _ in rows}
    if set(jars) != expected:
        failures.append("variant jars %s, expected one per method and Full: %s" % (sorted(jars), sorted(expected)))
    by_variant = {variant_name(name): name for name, _, _ in rows}
    for variant, jar in sorted(jars.items()):
        lacking = by_variant.get(variant)
        failures += ["%s: %s" % (jar, p) for p in problems_of(declared_methods(args.javap, jar), rows, lacking)]

    for failure in failures:
        print("FAILED: " + failure)
    print("method table: %d rows against %d simulation classes and %d variant jars: %s"
          % (len(rows), len(args.source), len(jars), "%d problems" % len(failures) if failures else "all agree"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
