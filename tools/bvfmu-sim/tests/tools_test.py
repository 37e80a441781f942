#!/usr/bin/env python3
"""bvfmu-sim validate, info and plot as a user runs them: exit status, the
lines printed, and the images drawn, read back and measured."""

import argparse
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import xml.etree.ElementTree as ET
import zlib

ARGS = None
BINARY_FOLDER, LIBRARY_SUFFIX = ("darwin64", ".dylib") if sys.platform == "darwin" else ("linux64", ".so")
SVG = "{http://www.w3.org/2000/svg}"

# A native FMU's description that breaks no rule.
VALID_DESCRIPTION = """<?xml version="1.0" encoding="UTF-8"?>
<fmiModelDescription fmiVersion="2.0" modelName="Fixture" guid="{00000000-0000-0000-0000-00000000F1C5}">
  <CoSimulation modelIdentifier="fixture" canHandleVariableCommunicationStepSize="true"/>
  <UnitDefinitions><Unit name="K"/></UnitDefinitions>
  <DefaultExperiment startTime="0" stopTime="1" stepSize="0.25"/>
  <ModelVariables>
    <ScalarVariable name="y" valueReference="0" causality="output"><Real unit="K"/></ScalarVariable>
    <ScalarVariable name="u" valueReference="1" causality="input"><Real start="1"/></ScalarVariable>
    <ScalarVariable name="k" valueReference="2" causality="parameter" variability="fixed"><Real start="2"/></ScalarVariable>
  </ModelVariables>
  <ModelStructure>
    <Outputs><Unknown index="1"/></Outputs>
    <InitialUnknowns><Unknown index="1"/></InitialUnknowns>
  </ModelStructure>
</fmiModelDescription>
"""


def run(*arguments, cwd=None, env=None):
    done = subprocess.run([ARGS.sim, *arguments], cwd=cwd, env=env, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def write_zip(path, entries):
    """entries: (name, bytes or text) in order."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return path


def fmu_entries(path):
    with zipfile.ZipFile(path) as z:
        return [(info.filename, z.read(info.filename)) for info in z.infolist()]


def svg_summary(path):
    """(width, height, legend texts, number of drawn series, y-axis labels)."""
    root = ET.parse(path).getroot()
    texts = ["".join(t.itertext()).strip() for t in root.iter(SVG + "text")]
    series = [g for g in root.iter(SVG + "g") if re.fullmatch(r"gnuplot_plot_\d+[a-z]", g.get("id") or "")]
    # Legend texts are the series' own: gnuplot draws each inside its group.
    legends = []
    for group in series:
        legends += ["".join(t.itertext()).strip() for t in group.iter(SVG + "text")]
    paths = sum(1 for g in series for _ in g.iter(SVG + "path"))
    return int(root.get("width")), int(root.get("height")), legends, len(series), paths, texts


def png_pixels(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, color = header[:4]
    assert depth == 8 and color in (2, 6), header
    channels = 3 if color == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


class Workspace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="bvfmu-tools-test.")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def native_fmu(self, name, description, extra=()):
        with open(ARGS.fixture_binary, "rb") as f:
            binary = f.read()
        return write_zip(self.path(name), [("modelDescription.xml", description),
                                           ("binaries/%s/fixture%s" % (BINARY_FOLDER, LIBRARY_SUFFIX), binary),
                                           *extra])

    def assert_failure_line(self, result, status, message):
        code, _, err = result
        self.assertEqual(code, status, err)
        last = err.strip().splitlines()[-1]
        self.assertTrue(last.startswith("bvfmu-sim: error: "), err)
        self.assertIn(message, last)


class Validate(Workspace):

    def validate(self, path):
        code, out, err = run("validate", path)
        return code, out.strip().splitlines(), err

    def test_a_valid_native_fmu_archive_and_folder_pass(self):
        fmu = self.native_fmu("valid.fmu", VALID_DESCRIPTION)
        folder = self.path("valid")
        with zipfile.ZipFile(fmu) as z:
            z.extractall(folder)
        for path in (fmu, folder):
            with self.subTest(path):
                code, lines, err = self.validate(path)
                self.assertEqual(code, 0, (lines, err))
                self.assertEqual(lines, ["%s: no problems found (checked: archive layout, FMI 2.0 model "
                                         "description)" % path])

    def test_built_bvfmu_fmus_pass_with_their_layout_checked(self):
        fmus = [f for f in (ARGS.example_fmu, ARGS.integrator_fmu) if f]
        if not fmus:
            self.skipTest("no bvfmu FMU built")
        for fmu in fmus:
            with self.subTest(fmu):
                code, lines, err = self.validate(fmu)
                self.assertEqual(code, 0, (lines, err))
                self.assertIn("bvfmu value-reference layout", lines[-1])

    def test_each_problem_is_one_line_and_the_summary_counts_them(self):
        description = (VALID_DESCRIPTION
                       .replace('valueReference="2"', 'valueReference="-1"')
                       .replace('<Real start="1"/>', "<Real/>")
                       .replace('<InitialUnknowns><Unknown index="1"/></InitialUnknowns>', ""))
        fmu = self.native_fmu("bad.fmu", description, [("../outside.txt", "x")])
        code, lines, err = self.validate(fmu)
        self.assertEqual(code, 6, err)
        expected = [
            "'../outside.txt': an absolute path, a drive, a '\\' or a '..' step",
            "modelDescription.xml:8: variable 'u': a start value is required",
            "modelDescription.xml:9: variable 'k': valueReference '-1' is not an unsigned 32-bit number",
            "modelDescription.xml:11: InitialUnknowns does not list 'y'",
        ]
        self.assertEqual(len(lines), len(expected), lines)
        for line, start in zip(sorted(lines), sorted(expected)):
            self.assertTrue(line.startswith(start), (line, start))
        self.assert_failure_line((code, "", err), 6, "bad.fmu: 4 problems")
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.dir), "outside.txt")))

    def test_a_flood_of_problems_is_cut_and_the_summary_says_so(self):
        # 48 KB of archive, 8 million bad dependencies: 1000 lines and a last
        # one saying the rest are not listed.
        flood = VALID_DESCRIPTION.replace('<Outputs><Unknown index="1"/>',
                                          '<Outputs><Unknown index="1" dependencies="%s"/>' % ("0 " * 8000000))
        fmu = self.native_fmu("flood.fmu", flood)
        self.assertLess(os.path.getsize(fmu), 100000)
        code, lines, err = self.validate(fmu)
        self.assertEqual(code, 6, err)
        self.assertEqual(len(lines), 1001, lines[-3:])
        self.assertEqual(lines[0], "modelDescription.xml:12: Outputs Unknown: dependency '0' is not the index of "
                                   "a variable")
        self.assertEqual(lines[-1], "modelDescription.xml:12: further problems from here on are not listed (only "
                                    "the first 1000 are)")
        self.assert_failure_line((code, "", err), 6, "flood.fmu: more than 1000 problems")

    def test_what_is_no_fmu_at_all(self):
        not_zip = self.write("text.fmu", "just text")
        no_description = write_zip(self.path("empty.fmu"), [("readme.txt", "hi")])
        cases = [
            (not_zip, 6, [not_zip + ": not a zip archive"]),
            (no_description, 6, ["modelDescription.xml: missing from the root of the FMU"]),
        ]
        for path, status, starts in cases:
            with self.subTest(path):
                code, lines, err = self.validate(path)
                self.assertEqual(code, status, (lines, err))
                self.assertEqual(len(lines), len(starts), lines)
                for line, start in zip(lines, starts):
                    self.assertTrue(line.startswith(start), (line, start))
        self.assert_failure_line(run("validate", self.path("missing.fmu")), 2, "cannot open")
        self.assert_failure_line(run("validate"), 1, "fmu is required")

    def test_an_archive_of_too_many_entries_is_reported_and_checked_in_part(self):
        path = self.path("many.fmu")
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("modelDescription.xml", VALID_DESCRIPTION)
            for i in range(100001):
                z.writestr("resources/%d" % i, "")
        code, lines, err = self.validate(path)
        self.assertEqual(code, 6, err)
        self.assertEqual(lines[0], path + ": 100002 entries, more than any FMU needs (100000); "
                                          "only the first are checked")

    def test_hostile_descriptions_are_reported_not_read_whole(self):
        bomb = write_zip(self.path("bomb.fmu"), [("modelDescription.xml", " " * (65 << 20))])
        deep = write_zip(self.path("deep.fmu"), [("modelDescription.xml",
                                                  "<fmiModelDescription>" + "<a>" * 100000 + "</a>" * 100000 +
                                                  "</fmiModelDescription>")])
        cases = [(bomb, "modelDescription.xml: larger than 64 MiB"),
                 (deep, "modelDescription.xml:1: does not parse as XML")]
        for path, start in cases:
            with self.subTest(path):
                code, lines, err = self.validate(path)
                self.assertEqual(code, 6, err)
                self.assertTrue(lines[0].startswith(start), lines)

    def test_the_library_layout_of_a_bvfmu_fmu(self):
        if not ARGS.example_fmu:
            self.skipTest("example FMU not built")
        entries = fmu_entries(ARGS.example_fmu)
        original = dict(entries)["modelDescription.xml"].decode()

        def variant(name, description=None, drop=()):
            changed = [(n, description.encode() if n == "modelDescription.xml" and description else d)
                       for n, d in entries if n not in drop]
            return write_zip(self.path(name), changed)

        # The output copies are optional: the description in the other form
        # (copies added after the other variables, or taken out with the
        # ModelStructure renumbered) is as valid; a partial block is not.
        root = ET.fromstring(original)
        variables = root.find("ModelVariables")
        outputs = sorted((v for v in variables if v.get("causality") == "output"),
                         key=lambda v: int(v.get("valueReference")))
        count = len(outputs)
        copies = [v for v in variables if count <= int(v.get("valueReference")) < 2 * count
                  and v.get("causality") == "local"]

        def with_copies(how_many):
            tree = ET.fromstring(original)
            listed = tree.find("ModelVariables")
            for i, output in enumerate(outputs[:how_many]):
                copy = ET.SubElement(listed, "ScalarVariable", name=output.get("name") + "_copy",
                                     valueReference=str(count + i), causality="local",
                                     variability=output.get("variability", "continuous"), initial="calculated")
                real = ET.SubElement(copy, "Real")
                if output.find("Real").get("unit"):
                    real.set("unit", output.find("Real").get("unit"))
            return ET.tostring(tree, encoding="unicode")

        if copies:
            names = [v.get("name") for v in variables]
            for copy in copies:
                variables.remove(copy)
            kept = [v.get("name") for v in variables]
            for unknown in root.iter("Unknown"):
                unknown.set("index", str(kept.index(names[int(unknown.get("index")) - 1]) + 1))
            other_form = ET.tostring(root, encoding="unicode")
        else:
            other_form = with_copies(count)
        first_input = min(int(v.get("valueReference")) for v in variables
                          if v.get("causality") in ("input", "parameter"))
        settable = sum(1 for v in variables if v.get("causality") in ("input", "parameter"))
        shifted = original.replace('valueReference="%d"' % first_input, 'valueReference="99"')
        cases = [
            ("other-form.fmu", variant("other-form.fmu", other_form), 0, None),
            ("shifted.fmu", variant("shifted.fmu", shifted), 6,
             "with value reference 99, outside %d..%d where the %d inputs and parameters lie (the library's "
             "layout: outputs from 0, their copies, then inputs and parameters)"
             % (2 * count, 2 * count + settable - 1, settable)),
            ("no-properties.fmu", variant("no-properties.fmu", drop=["resources/model.properties"]), 6,
             "resources/model.properties: missing"),
        ]
        if not copies and count > 1:
            cases.append(("partial.fmu", variant("partial.fmu", with_copies(1)), 6,
                          "the output copies are listed, but value reference %d" % (count + 1)))
        for name, path, status, message in cases:
            with self.subTest(name):
                code, lines, err = self.validate(path)
                self.assertEqual(code, status, (lines, err))
                if message:
                    self.assertTrue(any(message in line for line in lines), lines)


class Info(Workspace):

    def test_info_shows_model_platforms_experiment_and_variables(self):
        fmu = self.native_fmu("info.fmu", VALID_DESCRIPTION.replace(
            'modelName="Fixture"', 'modelName="Fixture" description="Tests info" generationTool="hand"'))
        code, out, err = run("info", fmu)
        self.assertEqual(code, 0, err)
        squeezed = [" ".join(line.split()) for line in out.splitlines()]
        for row in ["model Fixture", "description Tests info", "FMI version 2.0", "generated by hand",
                    "co-simulation modelIdentifier fixture", "platforms " + BINARY_FOLDER,
                    "default experiment startTime 0, stopTime 1, stepSize 0.25", "variables (3):",
                    "name causality variability type start unit description",
                    "y output continuous Real - K", "u input continuous Real 1 -", "k parameter fixed Real 2 -"]:
            self.assertIn(row, squeezed, out)

    def test_info_of_no_fmu_fails(self):
        self.assert_failure_line(run("info", self.write("text.fmu", "x")), 2, "is not an FMU")
        broken = write_zip(self.path("broken.fmu"), [("modelDescription.xml", "<fmiModelDescription")])
        self.assert_failure_line(run("info", broken), 2, "does not parse")
        # Stored, one byte changed after the checksum was taken.
        damaged = self.path("damaged.fmu")
        with zipfile.ZipFile(damaged, "w", zipfile.ZIP_STORED) as archive:
            archive.writestr("modelDescription.xml", VALID_DESCRIPTION)
        data = bytearray(pathlib.Path(damaged).read_bytes())
        at = data.find(b"fmiModelDescription")
        data[at] = ord("F")
        pathlib.Path(damaged).write_bytes(bytes(data))
        self.assert_failure_line(run("info", damaged), 2, "damaged.fmu: modelDescription.xml: cannot be read: CRC error")


class Plot(Workspace):
    CSV = "time,T,\"q,1\",on,label\n" + "".join(
        "%g,%g,%g,%s,x\n" % (t / 10, 300 + t, (t % 3) / 2, "true" if t % 2 else "false") for t in range(11))

    def description_fmu(self):
        description = VALID_DESCRIPTION.replace(
            '</ModelVariables>',
            '<ScalarVariable name="T" valueReference="5" causality="output"><Real unit="K"/></ScalarVariable>'
            '<ScalarVariable name="q,1" valueReference="6" causality="output"><Real/></ScalarVariable>'
            '<ScalarVariable name="on" valueReference="0" causality="output" variability="discrete"><Boolean/>'
            '</ScalarVariable></ModelVariables>')
        return self.native_fmu("units.fmu", description)

    def test_svg_has_one_panel_per_unit_and_a_legend_entry_per_series(self):
        csv_path = self.write("r.csv", self.CSV)
        image = self.path("r.svg")
        code, _, err = run("plot", csv_path, "-o", image, "--fmu", self.description_fmu())
        self.assertEqual(code, 0, err)
        self.assertIn("not plotted: 'label'", err)
        width, height, legends, series, paths, texts = svg_summary(image)
        self.assertEqual((width, height), (960, 40 + 3 * 260))
        self.assertEqual(legends, ["T", "q,1", "on"])
        self.assertEqual(series, 3)
        self.assertGreaterEqual(paths, 3)
        # Panels: kelvin, no unit, Boolean; the model's name as title.
        for label in ("K", "Boolean", "Fixture", "time [s]"):
            self.assertIn(label, texts)

    def test_png_has_its_size_and_the_series_drawn_in_colour(self):
        csv_path = self.write("r.csv", self.CSV)
        image = self.path("r.png")
        code, _, err = run("plot", csv_path, "-o", image, "--title", "Two series")
        self.assertEqual(code, 0, err)
        width, height, rows = png_pixels(image)
        # Without --fmu nothing is known of units: one panel.
        self.assertEqual((width, height), (960, 40 + 260))
        background = rows[0][0]
        self.assertEqual(background, (255, 255, 255))
        drawn = sum(1 for row in rows for pixel in row if pixel != background)
        coloured = {pixel for row in rows for pixel in row if max(pixel) - min(pixel) > 80}
        self.assertGreater(drawn, width * height // 100)
        self.assertGreater(len(coloured), 10, "the series' lines are drawn in colour")

    def test_plot_of_a_run_draws_what_was_recorded(self):
        fmu = self.native_fmu("run.fmu", VALID_DESCRIPTION)
        image = self.path("run.svg")
        code, _, err = run(fmu, "--plot", image, "-o", self.path("run.csv"), "--no-progress", cwd=self.dir)
        self.assertEqual(code, 0, err)
        self.assertIn("plot in " + image, err)
        _, _, legends, series, _, texts = svg_summary(image)
        self.assertEqual(legends, ["y"])
        self.assertIn("K", texts)

    def test_plot_of_the_example_run_with_the_default_results_name(self):
        if not ARGS.example_fmu:
            self.skipTest("example FMU not built")
        code, _, err = run(ARGS.example_fmu, "--plot", "msd.svg", "--stop-time", "2", "--no-progress",
                           cwd=self.dir)
        self.assertEqual(code, 0, err)
        _, height, legends, series, _, texts = svg_summary(self.path("msd.svg"))
        self.assertEqual(legends, ["x", "v"])
        self.assertEqual(height, 40 + 2 * 260)
        for label in ("m", "m/s", "MassSpringDamper"):
            self.assertIn(label, texts)

    def test_refusals_name_the_fix(self):
        csv_path = self.write("r.csv", self.CSV)
        fmu = self.native_fmu("run.fmu", VALID_DESCRIPTION)
        no_gnuplot = dict(os.environ, PATH=self.dir)
        cases = [
            (["plot", csv_path, "-o", self.path("r.pdf")], None, 1, "the image must be a .svg or .png file"),
            (["plot", self.write("bad.csv", "time,x\n0,1,2\n"), "-o", self.path("b.svg")], None, 1,
             "bad.csv:2: 3 fields, the header has 2"),
            (["plot", self.path("none.csv"), "-o", self.path("b.svg")], None, 1, "cannot read"),
            (["plot", csv_path, "-o", self.path("r.svg")], no_gnuplot, 7, "cannot run gnuplot"),
            (["plot", csv_path, "-o", self.path("no/such/folder/r.svg")], None, 7, "gnuplot could not draw"),
            ([fmu, "--plot", self.path("r.gif")], None, 1, "--plot"),
            ([fmu, "--plot", self.path("r.svg"), "-o", "-"], None, 1, "--plot draws from the results file"),
        ]
        for arguments, env, status, message in cases:
            with self.subTest(arguments):
                self.assert_failure_line(run(*arguments, env=env, cwd=self.dir), status, message)
        self.assertFalse(os.path.exists(self.path("Fixture_out.csv")), "a refused --plot ran the FMU")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--fixture-binary", required=True)
    parser.add_argument("--example-fmu")
    parser.add_argument("--integrator-fmu")
    ARGS, rest = parser.parse_known_args()
    if shutil.which("gnuplot") is None:
        sys.exit("tools_test: gnuplot is needed for the plot tests (scripts/setup.sh installs gnuplot-nox)")
    program = unittest.main(argv=[sys.argv[0], *rest], verbosity=2, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
