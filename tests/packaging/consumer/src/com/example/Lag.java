package com.example;

import brivat.vantrel.model.DeclaredModel;
import brivat.vantrel.model.Input;
import brivat.vantrel.model.Model;
import brivat.vantrel.model.Output;
import brivat.vantrel.model.Parameter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Properties;

/**
 * A first-order lag, T y' = K u - y, from y = offset at the start time, the
 * offset read from a resource file that a property names. Stepped exactly,
 * y(t) = offset + (K u - offset) (1 - exp(-t / T)) for a constant u.
 */
@Model(description = "First-order lag of a project outside bvfmu", stopTime = 10, stepSize = 0.01)
public final class Lag extends DeclaredModel {
    @Output(unit = "K", description = "the lagged response")
    double y;

    @Input(start = 1, unit = "W")
    double u;

    @Parameter(start = 2, unit = "s", description = "time constant")
    double T;

    @Parameter(start = 0.5, unit = "K/W")
    double K;

    private double offset;

    @Override
    public void instantiate(Path resources, Properties properties) throws Exception {
        String file = properties.getProperty("offset.file");
        if (file == null) {
            throw new IllegalStateException("model.properties names no offset.file");
        }
        offset = Double.parseDouble(new String(Files.readAllBytes(resources.resolve(file)), StandardCharsets.UTF_8).trim());
    }

    @Override
    protected void initialize(double startTime) {
        y = offset;
    }

    @Override
    protected void step(double time, double stepSize) {
        double target = K * u;
        y = target + (y - target) * Math.exp(-stepSize / T);
    }
}
