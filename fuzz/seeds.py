#!/usr/bin/env python3
"""Writes the seed corpus, fuzz/corpus, from the call sequences below.

An input is: one byte n, then 2*n bytes of calls (api_sequence.cpp reads
them), then the simulation class's answers (fuzz/java/bvfuzz/Answers.java);
answers that run out are the ordinary ones.
"""
import pathlib

# Opcodes and argument bytes as api_sequence.cpp reads them.
INSTANTIATE, FREE, DEBUG_LOGGING, SETUP, ENTER_INIT, EXIT_INIT = 1, 4, 5, 6, 8, 9
TERMINATE, RESET, GET_REAL, GET_INTEGER, GET_BOOLEAN, GET_STRING = 11, 12, 13, 15, 16, 17
SET_REAL, SET_INTEGER, SET_BOOLEAN, SET_STRING, FMU_STATE, DIRECTIONAL = 18, 21, 22, 23, 24, 25
EVENT_MODE, NEW_DISCRETE, CONTINUOUS_MODE, COMPLETED_STEP, SET_TIME, STATES = 26, 27, 28, 29, 30, 31
DERIVATIVES, DO_STEP, CANCEL, STATUS, THREAD, TOGGLE_REENTRY, VERSIONS = 32, 33, 36, 37, 38, 39, 0
NULL_SLOT = 4
CS, ME = 0, 200  # type bytes
GUID_OK, GUID_NULL, GUID_WRONG = 0, 220, 250
LOGGING = 2


def inst(slot, name=0, type_=CS, guid=GUID_OK, resources=1, callbacks=0, flags=LOGGING):
    return [INSTANTIATE, slot, name, type_, guid, resources, callbacks, flags]


def refs(*indices, null_values=False):
    """A value-reference array of the referenceTable entries given."""
    c = len(indices)
    if null_values:
        c = next(x for x in range(c, 200, 9) if x % 23 == 22)
    return [c, *indices]


def initialized(slot):
    return (inst(slot) + [SETUP, slot, 0, 0, 0, 10] + [ENTER_INIT, slot]
            + [SET_REAL, slot] + refs(4, 5) + [2, 3] + [EXIT_INIT, slot])


def seed(calls, answers=b""):
    if len(calls) % 2:
        calls = calls + [VERSIONS]
    assert len(calls) // 2 < 256
    return bytes([len(calls) // 2, *calls]) + bytes(answers)


seeds = {
    "cosimulation_run": seed(
        initialized(0) + [DO_STEP, 0, 0, 2, 0, DO_STEP, 0, 2, 2, 1] + [GET_REAL, 0] + refs(0, 1, 2, 3, 4, 5)
        + [GET_STRING, 0] + refs(0) + [TERMINATE, 0, FREE, 0]),
    "two_instances_model_exchange": seed(
        inst(0, name=0, type_=ME) + inst(1, name=1, type_=ME) + [SETUP, 0, 3, 0, 0, 10, ENTER_INIT, 0, EXIT_INIT, 0]
        + [EVENT_MODE, 0, NEW_DISCRETE, 0, 0, NEW_DISCRETE, 0, 1, CONTINUOUS_MODE, 0, COMPLETED_STEP, 0, 0]
        + [COMPLETED_STEP, 0, 6, SET_TIME, 0, 2, SET_TIME, 1, 11]
        + [STATES, 0, 0, STATES, 0, 2, STATES, 0, 129, STATES, 0, 138, STATES, 0, 3, STATES, 0, 4]
        + [STATUS, 0, 0, 0, STATUS, 0, 1, 4, STATUS, 0, 2, 7, STATUS, 0, 3, 1, STATUS, 1, 4, 2, STATUS, 0, 8, 1]
        + [FMU_STATE, 0, 0, FMU_STATE, 0, 1, FMU_STATE, 0, 2, FMU_STATE, 0, 3, FMU_STATE, 0, 4, FMU_STATE, 0, 5]
        + [FMU_STATE, 1, 8, FMU_STATE, 1, 13, FMU_STATE, 1, 29]
        + [DIRECTIONAL, 0] + refs(0) + refs(4) + [DERIVATIVES, 0] + refs(4) + [1] + [DERIVATIVES, 0] + refs(0) + [0]
        + [DEBUG_LOGGING, 1, 5, 0, 1, 2, 3, 5, DEBUG_LOGGING, 1, 202, DEBUG_LOGGING, 1, 3, 4, 6]
        + [RESET, 0, TERMINATE, 1, RESET, 1, FREE, 1]),
    "unknown_thread": seed(
        [THREAD, 3] + inst(2, name=2) + [SETUP, 2, 0, 0, 0, 10, 0, 0]
        + [THREAD, 3, ENTER_INIT, 2, EXIT_INIT, 2, DO_STEP, 2, 0, 2, 0, GET_REAL, 2, 2, 0, 1, 0, 0, 0]
        + [DO_STEP, 2, 2, 2, 0, THREAD, 1, FREE, 2, 0, 0]),
    "java_answers_fault": seed(
        initialized(0) + [DO_STEP, 0, 0, 2, 0] * 3 + [GET_REAL, 0] + refs(0, 1, 2) + [TERMINATE, 0, FREE, 0]
        + initialized(1) + [DO_STEP, 1, 0, 2, 0, FREE, 1],
        answers=[0, 0, 200, 161, 241, 176, 250, 0, 3, 170, 245, 9, 190, 230, 231, 232, 233, 214, 215,
                 163, 164, 165, 166, 167, 168, 169, 171, 172, 173, 174, 175, 177, 178, 179, 180, 181, 182, 183, 184]),
    "java_answers_null_and_huge_counts": seed(
        inst(0) + [GET_REAL, 0] + refs(0, 1, 2, 6, 7, 10, 11) + initialized(1) + [DO_STEP, 1, 0, 2, 0] + inst(2)
        + [FREE, 0, FREE, 1, FREE, 2],
        answers=[0, 0, 0, 160, 0, 0, 0, 165, 0, 0, 0, 173, 0, 0, 0, 0, 176, 168, 172, 166, 224, 226]),
    "null_component_and_huge_counts": seed(
        [GET_REAL, NULL_SLOT, 201, GET_INTEGER, NULL_SLOT, 203, SET_REAL, NULL_SLOT, 0, DO_STEP, NULL_SLOT, 11, 11, 0]
        + inst(0) + [GET_REAL, 0, 201, GET_REAL, 0, 203, GET_BOOLEAN, 0, 205, SET_REAL, 0, 207, SET_STRING, 0, 201]
        + [SET_INTEGER, 0, 203, SET_BOOLEAN, 0, 3, 0, 1, 2, SET_STRING, 0, 6, 0, 1, 2, 3, 4, 5]
        + [GET_STRING, 0, 2, 0, 11, DIRECTIONAL, 0, 201, 203, DERIVATIVES, 0, 201, 1, STATES, 0, 136, 0]
        + [DEBUG_LOGGING, 0, 203, 0, STATUS, 0, 8, 0, STATUS, NULL_SLOT, 0, 0, FREE, NULL_SLOT, FREE, 0]),
    "odd_names_and_callbacks": seed(
        inst(0, name=3) + inst(1, name=5) + inst(1, name=6) + inst(2, name=9) + inst(3, name=8)
        + inst(0, name=4, guid=GUID_NULL) + inst(1, name=7, guid=GUID_WRONG) + inst(2, name=0, type_=252)
        + inst(3, name=1, callbacks=165) + inst(3, name=1, callbacks=166) + inst(3, name=1, callbacks=167)
        + inst(3, name=1, callbacks=15) + inst(0, name=0, resources=5) + inst(1, name=0) + [DO_STEP, 0, 0, 2, 0]),
    "reentrant_logger": seed(
        [TOGGLE_REENTRY, 1] + initialized(0) + [GET_REAL, 0] + refs(10) + [DO_STEP, 0, 11, 11, 0]
        + [SET_INTEGER, 0] + refs(0) + [STATUS, 0, 8, 4, FREE, 0] + inst(1, name=0, guid=GUID_WRONG),
        answers=[0, 0, 0, 0, 0, 0, 0, 0, 248, 2]),
    # Found by the fuzzer: an fmuType outside the enum was loaded as fmi2Type.
    "instantiate_fmu_type_outside_the_enum": seed(
        inst(0, type_=252) + [SETUP, 0, 0, 0, 0, 10, ENTER_INIT, 0, EXIT_INIT, 0, DO_STEP, 0, 0, 2, 0]
        + inst(1, name=1, type_=249) + [ENTER_INIT, 1, EXIT_INIT, 1] + inst(2, name=2, type_=255)
        + [RESET, 2, FREE, 2, FREE, 1, FREE, 0]),
    "refused_allocation": seed([INSTANTIATE + 240, 0, 0, CS, GUID_OK, 1, 0, LOGGING, INSTANTIATE, 0, 1, CS, 0, 1, 0, 0]
                               + [DO_STEP, 0, 0, 2, 0, FREE, 0]),
}

corpus = pathlib.Path(__file__).resolve().parent / "corpus"
corpus.mkdir(exist_ok=True)
for name, data in seeds.items():
    (corpus / name).write_bytes(data)
print(f"{len(seeds)} seeds in {corpus}")
