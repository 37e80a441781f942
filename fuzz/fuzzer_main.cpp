// libFuzzer gives main(); the fuzz target is api_sequence.cpp.
