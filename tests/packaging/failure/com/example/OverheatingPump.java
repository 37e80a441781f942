package com.example;

import brivat.vantrel.model.DeclaredModel;
import brivat.vantrel.model.Model;
import brivat.vantrel.model.Output;

/** Heats up by one degree a second and fails at 7 s, from a helper of its own with a cause. */
@Model(description = "A pump whose motor overheats at t = 7 s", stopTime = 10, stepSize = 0.5)
public final class OverheatingPump extends DeclaredModel {

    @Output(unit = "K", description = "Motor temperature above ambient")
    private double heat;

    @Override
    protected void initialize(double startTime) {
        heat = 0;
    }

    @Override
    protected void step(double time, double stepSize) {
        heat += stepSize;
        try {
            checkMotor(time + stepSize);
        } catch (ArithmeticException e) {
            throw new IllegalStateException("pump motor overheated at t=" + (time + stepSize), e); // the step's line
        }
    }

    private void checkMotor(double time) {
        if (time >= 7) {
            throw new ArithmeticException("temperature " + heat + " K over the limit"); // the helper's line
        }
    }
}
