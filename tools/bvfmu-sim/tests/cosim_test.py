#!/usr/bin/env python3
"""bvfmu-sim's co-simulation features on the suite's native FMUs: output
points apart from the step size, fixed-step FMUs, input events with a row,
tunable parameters from the input file, FMUs without outputs, and the checks
of names and texts from outside. The fixtures, the helpers and the command
line are cli_test's."""

import os
import re
import sys
import unittest

import cli_test
from cli_test import Workspace, make_fmu_folder, read_rows

HERE = os.path.dirname(os.path.abspath(__file__))
DOCS = os.path.join(HERE, "..", "..", "..", "docs", "bvfmu-sim.md")


class CoSimulation(Workspace):
    """The types fixture (grid 0.25 from 0 to 1): level = 1 - 0.5 t exactly,
    area integrates u, areaD integrates ud, gainArea integrates the tunable
    gain, each held over a step; steps counts the steps, lastStep is the last
    one's size."""

    def setUp(self):
        super().setUp()
        with open(cli_test.ARGS.types_description) as f:
            self.description = f.read()
        self.fmu = self.folder("Types", self.description)

    def folder(self, name, description):
        return make_fmu_folder(self.path(name), description, cli_test.ARGS.types_binary, "fixture_types")

    def fixed_step(self):
        return self.folder("Fixed", self.description.replace('canHandleVariableCommunicationStepSize="true"',
                                                             'canHandleVariableCommunicationStepSize="false"'))

    def run_ok(self, fmu, *arguments):
        code, _, err = self.sim(fmu, "-o", "r.csv", *arguments)
        self.assertEqual(code, 0, err)
        header, rows = read_rows(self.path("r.csv"))
        return header, [dict(zip(header, row)) for row in rows], err

    @staticmethod
    def times(rows):
        return [float(r["time"]) for r in rows]

    def test_rows_follow_the_output_interval_and_steps_the_step_size(self):
        # (options, row times, steps, last step's size)
        cases = [
            ("fine steps, coarse rows", ["--step-size", "0.05", "--output-interval", "0.25"],
             [0, 0.25, 0.5, 0.75, 1], 20, 0.05),
            # Output points off the step grid end a step there too.
            ("rows between the points", ["--step-size", "0.1", "--output-interval", "0.25"],
             [0, 0.25, 0.5, 0.75, 1], 12, 0.1),
            ("rows finer than the steps", ["--step-size", "0.5", "--output-interval", "0.25"],
             [0, 0.25, 0.5, 0.75, 1], 4, 0.25),
            ("the default: a row per step", [], [0, 0.25, 0.5, 0.75, 1], 4, 0.25),
        ]
        for what, options, times, steps, last in cases:
            with self.subTest(what):
                _, rows, err = self.run_ok(self.fmu, "--record", "level,steps,lastStep", *options)
                self.assertEqual(self.times(rows), times)
                self.assertEqual(rows[-1]["steps"], str(steps))
                self.assertAlmostEqual(float(rows[-1]["lastStep"]), last, places=12)
                for row, t in zip(rows, times):
                    self.assertAlmostEqual(float(row["level"]), 1 - 0.5 * t, places=14)
                self.assertIn(f"{steps} steps from t=0 to t=1", err)

    def test_output_interval_refusals(self):
        cases = [
            (self.fmu, "0", "--output-interval '0' is not a number greater than 0"),
            (self.fmu, "soon", "--output-interval 'soon' is not a number greater than 0"),
            (self.fixed_step(), "0.3", "--output-interval 0.3 is not a whole number of steps of 0.25"),
        ]
        for fmu, interval, message in cases:
            with self.subTest(interval):
                self.assert_fails(self.sim(fmu, "--output-interval", interval, "-o", "r.csv"), 1, message)

    def test_a_fixed_step_fmu_gets_no_shortened_step(self):
        fixed = self.fixed_step()
        _, rows, err = self.run_ok(fixed, "--stop-time", "1.1", "--record", "steps,lastStep")
        self.assertIn("the stop time 1.1 is not on the step grid (0 + i*0.25) and the FMU cannot vary its step "
                      "size (canHandleVariableCommunicationStepSize is not true): the run ends at the last whole "
                      "step, t=1", err)
        self.assertEqual(self.times(rows), [0, 0.25, 0.5, 0.75, 1])
        self.assertEqual({r["lastStep"] for r in rows[1:]}, {"0.25"})
        # One that can vary its step gets the short last step.
        _, rows, err = self.run_ok(self.fmu, "--stop-time", "1.1", "--record", "lastStep")
        self.assertEqual(self.times(rows)[-1], 1.1)
        self.assertAlmostEqual(float(rows[-1]["lastStep"]), 0.1, places=12)
        self.assertNotIn("warning", err)
        # Less than one whole step is no run.
        self.assert_fails(self.sim(fixed, "--stop-time", "0.2", "-o", "r.csv"), 1, "not one whole step")

    def test_events_end_a_step_with_a_row_and_bends_do_not(self):
        # (input file, row times, steps, column, its values at the rows)
        cases = [
            ("a discrete Real input changes between points", "time,ud\n0,0\n0.3,2\n1,2\n",
             [0, 0.25, 0.3, 0.5, 0.75, 1], 5, "areaD", [0, 0, 0, 0.4, 0.9, 1.4]),
            ("an Integer input changes between points", "time,count\n0,1\n0.6,3\n",
             [0, 0.25, 0.5, 0.6, 0.75, 1], 5, "countTwice", [2, 2, 2, 2, 6, 6]),
            ("a continuous input jumps between points", "time,u\n0,0\n0.6,0\n0.6,1\n",
             [0, 0.25, 0.5, 0.6, 0.75, 1], 5, "area", [0, 0, 0, 0, 0.15, 0.4]),
            ("a continuous input bends between points", "time,u\n0,0\n0.6,1.2\n1,1.2\n",
             [0, 0.25, 0.5, 0.75, 1], 4, "area", [0, 0, 0.125, 0.375, 0.675]),
            ("an event on a point splits nothing", "time,count\n0,1\n0.5,2\n",
             [0, 0.25, 0.5, 0.75, 1], 4, "countTwice", [2, 2, 2, 4, 4]),
        ]
        for what, table, times, steps, column, values in cases:
            with self.subTest(what):
                _, rows, _ = self.run_ok(self.fmu, "-i", self.write("in.csv", table))
                self.assertEqual(self.times(rows), times)
                self.assertEqual(rows[-1]["steps"], str(steps))
                for row, value in zip(rows, values):
                    self.assertAlmostEqual(float(row[column]), value, places=12, msg=f"t={row['time']}")

    def test_an_event_row_comes_with_coarse_output_points_too(self):
        _, rows, _ = self.run_ok(self.fmu, "-i", self.write("in.csv", "time,count\n0,1\n0.6,3\n"),
                                 "--output-interval", "0.5", "--record", "countTwice")
        self.assertEqual(self.times(rows), [0, 0.5, 0.6, 1])

    def test_tunable_parameters_change_over_time_from_the_input_file(self):
        table = "time,gain,u\n0,1,0\n0.5,3,0\n0.6,0,0\n"
        _, rows, _ = self.run_ok(self.fmu, "-i", self.write("in.csv", table), "--record", "gainArea")
        self.assertEqual(self.times(rows), [0, 0.25, 0.5, 0.6, 0.75, 1])
        for row, value in zip(rows, [0, 0.25, 0.5, 0.8, 0.8, 0.8]):
            self.assertAlmostEqual(float(row["gainArea"]), value, places=12)
        # A fixed parameter stays fixed; a slip of a name gets the nearest one.
        cases = [
            ("time,rate\n0,1\n", "column 'rate' is not an input or a tunable parameter of the model (inputs: u, "
                                 "ud, count, mode, flag, label; tunable parameters: gain)"),
            ("time,gian\n0,1\n", "column 'gian' is not an input or a tunable parameter of the model (did you "
                                 "mean 'gain'?)"),
        ]
        for table, message in cases:
            with self.subTest(table):
                self.assert_fails(self.sim(self.fmu, "-i", self.write("bad.csv", table), "-o", "r.csv"), 1,
                                  message)

    def test_an_fmu_without_outputs_records_its_other_variables_and_says_so(self):
        quiet = re.sub(r'causality="output"', 'causality="local"', self.description)
        quiet = re.sub(r"<Outputs>.*?</Outputs>", "", quiet, flags=re.S)
        header, rows, err = self.run_ok(self.folder("Quiet", quiet))
        self.assertIn("bvfmu-sim: the FMU has no outputs; recording its other variables instead: level, u, area",
                      err)
        # Inputs and locals, no parameters and no constant.
        self.assertEqual(header[:5], ["time", "level", "u", "area", "ud"])
        for name in ("rate", "endAt", "gain", "g"):
            self.assertNotIn(name, header)
        self.assertEqual(float(rows[-1]["level"]), 0.5)

    def test_record_takes_names_with_commas_quoted_or_repeated(self):
        named = self.folder("Named", self.description.replace('name="area"', 'name="a[1,2]"'))
        cases = [
            ("quoted in a list", ["--record", '"a[1,2]",level']),
            ("repeated", ["--record", '"a[1,2]"', "--record", "level"]),
        ]
        for what, options in cases:
            with self.subTest(what):
                header, rows, _ = self.run_ok(named, *options)
                self.assertEqual(header, ["time", "a[1,2]", "level"])
                self.assertEqual(len(rows), 5)
        self.assert_fails(self.sim(named, "--record", 'a"b', "-o", "r.csv"), 1,
                          "--record a\"b: field 1: a quote inside an unquoted field")

    def test_unknown_names_get_the_nearest_one(self):
        cases = [
            (["--set", "Rate=3"], "--set Rate=3: the model has no variable 'Rate' (did you mean 'rate'?)"),
            (["--record", "levle"], "--record levle: the model has no variable 'levle' (did you mean 'level'?)"),
            (["--record", "zz"], "the model has no variable 'zz'"),
        ]
        for options, message in cases:
            with self.subTest(options[1]):
                result = self.sim(self.fmu, *options, "-o", "r.csv")
                self.assert_fails(result, 1, message)
                if "zz" in options:
                    self.assertNotIn("did you mean", result[2])

    def test_texts_from_outside_are_read_or_refused_whole(self):
        bom = self.write("bom.csv", "\ufefftime,count\n0,2\n")
        _, rows, _ = self.run_ok(self.fmu, "-i", bom, "--record", "countTwice")
        self.assertEqual({r["countTwice"] for r in rows}, {"4"})
        nul = self.write("nul.csv", "time,label\n0,a\0b\n")
        self.assert_fails(self.sim(self.fmu, "-i", nul, "-o", "r.csv"), 1,
                          "nul.csv, line 2: label 'a\\x00b' is not a text without a NUL character")
        named = self.folder("Nul", self.description.replace('name="area"', 'name="ar&#0;ea"'))
        for command in ([named], ["validate", named]):
            with self.subTest(command[0]):
                code, out, err = self.sim(*command, "-o", "r.csv") if len(command) == 1 else self.sim(*command)
                self.assertEqual(code, 2 if len(command) == 1 else 6, err)
                self.assertIn("the character reference &#0; stands for NUL", out + err)

    def test_outside_texts_are_quoted_alike_by_every_command(self):
        # A name with a terminal escape on a variable a run cannot use: the
        # run and validate name it in the same words, the escape shown.
        escaped = self.folder("Esc", self.description.replace(
            'name="area" valueReference="3" causality="output"',
            'name="ar&#27;[31mea" valueReference="3" causality="bogus"'))
        _, _, run_err = self.sim(escaped, "-o", "r.csv")
        _, validate_out, _ = self.sim("validate", escaped)
        _, info_out, _ = self.sim("info", escaped)
        problem = "variable 'ar\\x1b[31mea': unknown causality 'bogus'"
        self.assertIn(problem, run_err)
        self.assertIn(problem, validate_out)
        self.assertIn("ar\\x1b[31mea", info_out)
        self.assertNotIn("\x1b", run_err + validate_out + info_out)

    def test_a_value_reference_with_blanks_reads_the_same_for_run_and_validate(self):
        spaced = self.folder("Spaced", self.description.replace('name="rate" valueReference="1"',
                                                                'name="rate" valueReference=" 1 "'))
        _, rows, _ = self.run_ok(spaced, "--set", "rate=2", "--record", "level")
        self.assertEqual(float(rows[-1]["level"]), -1.0)
        code, out, _ = self.sim("validate", spaced)
        self.assertNotIn("valueReference", out)

    def test_log_categories_are_the_fmus_own(self):
        with open(cli_test.ARGS.fixture_description) as f:
            described = make_fmu_folder(self.path("Fixture"), f.read(), cli_test.ARGS.fixture_binary)
        cases = [
            (described, "nosuch", "--log-categories nosuch: the FMU has no such log category; its categories: "
                                  "logAll, logError, logFmiCall"),
            (described, "logall", "--log-categories logall: the FMU has no such log category (did you mean "
                                  "'logAll'?)"),
            (self.fmu, "logAll", "--log-categories logAll: the FMU declares no log categories"),
        ]
        for fmu, category, message in cases:
            with self.subTest(category):
                self.assert_fails(self.sim(fmu, "--log-categories", category, "-o", "r.csv"), 1, message)


class ExitStatuses(Workspace):
    """One table of exit statuses: every command's --help and the docs list
    the same meanings."""

    def help_statuses(self, *command):
        code, out, _ = self.sim(*command, "--help")
        self.assertEqual(code, 0)
        text = out[out.index("Exit status:"):]
        statuses = {}
        for line in text.splitlines()[1:]:
            match = re.match(r"^  (\d+)\s+(.*)$", line)
            if match:
                statuses[int(match.group(1))] = match.group(2)
            elif line.startswith("       ") and statuses:
                last = max(statuses, key=lambda k: list(statuses).index(k))
                statuses[last] += " " + line.strip()
        return statuses

    def test_help_of_every_command_and_the_docs_agree(self):
        with open(DOCS) as f:
            docs = f.read()
        table = docs[docs.index("### Exit status"):]
        documented = {}
        for line in table.splitlines():
            match = re.match(r"^\| (\d+) \| (.*) \|$", line)
            if match:
                documented[int(match.group(1))] = match.group(2).replace("`", "")
        run = self.help_statuses()
        self.assertEqual(set(run), {0, 1, 2, 3, 4, 5, 7, 8, 130})
        for command in ([], ["validate"], ["info"], ["plot"]):
            for status, meaning in self.help_statuses(*command).items():
                self.assertEqual(documented.get(status), meaning, f"status {status} of {command}")


if __name__ == "__main__":
    sys.argv[0] = "cosim_test"
    cli_test.main()
