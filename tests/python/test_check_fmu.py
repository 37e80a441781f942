"""The model-description check finds each fault planted in a copy of a good
model description, and finds none in the original.

Usage: test_check_fmu.py --fmu MassSpringDamper.fmu --guid GUID [--model-identifier ID]
"""

import argparse
import os
import sys
import unittest
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_fmu import check_model_description  # noqa: E402

ARGS = None


def variable(root, name):
    return next(v for v in root.iter("ScalarVariable") if v.get("name") == name)


def remove_first_output_unknown(root):
    outputs = root.find("ModelStructure/Outputs")
    outputs.remove(outputs.find("Unknown"))


def duplicate_value_reference(root):
    variable(root, "v").set("valueReference", "0")


def add_model_exchange(root):
    root.insert(0, ET.Element("ModelExchange", modelIdentifier="libbvfmu"))


def start_on_calculated_output(root):
    variable(root, "x").find("Real").set("start", "0")


def parameter_without_start(root):
    del variable(root, "k").find("Real").attrib["start"]


def input_with_initial(root):
    variable(root, "F").set("initial", "exact")


def output_outside_the_output_block(root):
    variable(root, "F").set("causality", "output")


def partial_copy_block(root):
    copy = ET.SubElement(root.find("ModelVariables"), "ScalarVariable", name="x_copy", valueReference="2",
                         causality="local", variability="continuous", initial="calculated")
    ET.SubElement(copy, "Real")


def unknown_log_category(root):
    ET.SubElement(root.find("LogCategories"), "Category", name="logVerbose")


def interpolating_inputs(root):
    root.find("CoSimulation").set("canInterpolateInputs", "true")


def fmu_state(root):
    root.find("CoSimulation").set("canGetAndSetFMUstate", "true")


def no_execution_tool(root):
    root.find("CoSimulation").set("needsExecutionTool", "false")


def integer_variable(root):
    x = variable(root, "x")
    x.remove(x.find("Real"))
    ET.SubElement(x, "Integer")


def undefined_unit(root):
    variable(root, "m").find("Real").set("unit", "lb")


def gap_in_input_block(root):
    variable(root, "k").set("valueReference", "9")


def missing_initial_unknown(root):
    unknowns = root.find("ModelStructure/InitialUnknowns")
    unknowns.remove(unknowns.find("Unknown"))


def constant_input(root):
    variable(root, "F").set("variability", "constant")


class ModelDescriptionCheckTest(unittest.TestCase):

    def setUp(self):
        with zipfile.ZipFile(ARGS.fmu) as archive:
            self.original = archive.read("modelDescription.xml")

    def test_the_packaged_model_description_passes(self):
        self.assertEqual(check_model_description(self.original, ARGS.guid, ARGS.model_identifier), [])

    def test_a_description_that_lists_the_output_copies_passes(self):
        root = ET.fromstring(self.original)
        variables = root.find("ModelVariables")
        for reference, (name, unit) in enumerate([("x_copy", "m"), ("v_copy", "m/s")], start=2):
            copy = ET.SubElement(variables, "ScalarVariable", name=name, valueReference=str(reference),
                                 causality="local", variability="continuous", initial="calculated")
            ET.SubElement(copy, "Real", unit=unit)
        self.assertEqual(check_model_description(ET.tostring(root), ARGS.guid, ARGS.model_identifier), [])

    def test_each_planted_fault_is_reported(self):
        # Rows: the fault, what the report must say.
        cases = [
            (remove_first_output_unknown, "ModelStructure/Outputs lists"),
            (duplicate_value_reference, "value reference 0 is used twice"),
            (add_model_exchange, "a ModelExchange element"),
            (start_on_calculated_output, "start value is not allowed"),
            (parameter_without_start, "a start value is required"),
            (input_with_initial, "initial='exact' is not allowed for input"),
            (output_outside_the_output_block, "the outputs must have value references 0..2, found [0, 1, 4]"),
            (partial_copy_block, "no variable in the output copy block at value reference 3"),
            (unknown_log_category, "LogCategories"),
            (interpolating_inputs, "canInterpolateInputs must be false"),
            (fmu_state, "canGetAndSetFMUstate must be false"),
            (no_execution_tool, "needsExecutionTool must be true"),
            (integer_variable, "Real variables only"),
            (undefined_unit, "unit 'lb' is not in UnitDefinitions"),
            (gap_in_input_block, "input block must follow without gaps"),
            (missing_initial_unknown, "InitialUnknowns lists"),
            (constant_input, "causality input with variability constant is not allowed"),
        ]
        for fault, expected in cases:
            with self.subTest(fault.__name__):
                root = ET.fromstring(self.original)
                fault(root)
                problems = check_model_description(ET.tostring(root), ARGS.guid, ARGS.model_identifier)
                self.assertTrue(any(expected in p for p in problems), problems)

    def test_a_guid_or_identifier_other_than_the_librarys_is_reported(self):
        cases = [
            ("{00000000-0000-0000-0000-000000000000}", ARGS.model_identifier, "differs from the library's"),
            (ARGS.guid, "libother", "but the library is 'libother'"),
        ]
        for guid, identifier, expected in cases:
            with self.subTest(expected):
                problems = check_model_description(self.original, guid, identifier)
                self.assertTrue(any(expected in p for p in problems), problems)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--fmu", required=True)
    parser.add_argument("--guid", required=True)
    parser.add_argument("--model-identifier", default="libbvfmu",
                        help="the FMU's binary's base name: its own name with the companion, else libbvfmu")
    ARGS, rest = parser.parse_known_args()
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
