package brivat.vantrel.model;

import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Comparator;
import java.util.Deque;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Pattern;

/**
 * The variables and model attributes that a model class declares with
 * {@link Model}, {@link Output}, {@link Input} and {@link Parameter}, checked.
 * The FMU's model description is generated from them, and
 * {@link brivat.vantrel.BrivatSim} and {@link DeclaredModel} take the counts,
 * the order and the start values from them, so the two cannot disagree.
 *
 * <p>Order: the outputs in the order of their fields in the source, then the
 * inputs and parameters together in the order of theirs; fields of a
 * superclass come before those of its subclass.
 *
 * <p>Names follow the FMI 2.0 structured naming convention without quoted
 * names: letters, digits and '_', not starting with a digit, parts joined by
 * '.', each part optionally with array indices ({@code pipe[2].T},
 * {@code A[1,2]}). Every name is unique in the model.
 */
public final class ModelDeclarations {

    /** The FMI causality of a declared variable. */
    public enum Causality {
        OUTPUT("output"), INPUT("input"), PARAMETER("parameter");

        private final String fmiName;

        Causality(String fmiName) {
            this.fmiName = fmiName;
        }

        public String fmiName() {
            return fmiName;
        }
    }

    /** One declared variable. Texts are empty and numbers NaN where nothing is declared. */
    public static final class Variable {
        private final String name;
        private final Causality causality;
        private final Variability variability;
        private final double start;
        private final String unit;
        private final String description;
        private final double min;
        private final double max;
        private final double nominal;
        final Field field;

        Variable(String name, Causality causality, Variability variability, double start, String unit,
                String description, double min, double max, double nominal, Field field) {
            this.name = name;
            this.causality = causality;
            this.variability = variability;
            this.start = start;
            this.unit = unit;
            this.description = description;
            this.min = min;
            this.max = max;
            this.nominal = nominal;
            this.field = field;
        }

        public String name() {
            return name;
        }

        public Causality causality() {
            return causality;
        }

        public Variability variability() {
            return variability;
        }

        /** The start value; NaN for an output. */
        public double start() {
            return start;
        }

        public String unit() {
            return unit;
        }

        public String description() {
            return description;
        }

        public double min() {
            return min;
        }

        public double max() {
            return max;
        }

        public double nominal() {
            return nominal;
        }

        /** The declaring field, as "pkg.Class.field". */
        public String fieldName() {
            return field.getDeclaringClass().getName() + "." + field.getName();
        }
    }

    private static final String PART = "[A-Za-z_][A-Za-z0-9_]*(\\[[0-9]+(,[0-9]+)*\\])?";
    private static final Pattern STRUCTURED_NAME = Pattern.compile(PART + "(\\." + PART + ")*");

    private static final ClassValue<Object> CACHE = new ClassValue<Object>() {
        @Override
        protected Object computeValue(Class<?> type) {
            try {
                return read(type);
            } catch (InvalidDeclarationException e) {
                return e.getMessage();
            }
        }
    };

    private final Class<?> modelClass;
    private final Model model;
    private final List<Variable> outputs;
    private final List<Variable> inputs;

    private ModelDeclarations(Class<?> modelClass, Model model, List<Variable> outputs, List<Variable> inputs) {
        this.modelClass = modelClass;
        this.model = model;
        this.outputs = Collections.unmodifiableList(outputs);
        this.inputs = Collections.unmodifiableList(inputs);
    }

    /**
     * The checked declarations of a model class (read once per class).
     *
     * @throws InvalidDeclarationException with a message naming the fix
     */
    public static ModelDeclarations of(Class<?> modelClass) {
        Object value = CACHE.get(modelClass);
        if (value instanceof String) {
            throw new InvalidDeclarationException((String) value);
        }
        return (ModelDeclarations) value;
    }

    /** True when the class carries neither {@link Model} nor any variable annotation. */
    public boolean isEmpty() {
        return model == null && outputs.isEmpty() && inputs.isEmpty();
    }

    public Class<?> modelClass() {
        return modelClass;
    }

    /** The outputs in value-reference order. */
    public List<Variable> outputs() {
        return outputs;
    }

    /** The inputs and parameters in value-reference order. */
    public List<Variable> inputs() {
        return inputs;
    }

    /** The start values of {@link #inputs()}, in their order. */
    public double[] startInputs() {
        double[] start = new double[inputs.size()];
        for (int i = 0; i < start.length; i++) {
            start[i] = inputs.get(i).start;
        }
        return start;
    }

    /** The declared model name; empty when none is declared. */
    public String modelName() {
        return model == null ? "" : model.name();
    }

    public String description() {
        return model == null ? "" : model.description();
    }

    public String author() {
        return model == null ? "" : model.author();
    }

    public String version() {
        return model == null ? "" : model.version();
    }

    public double startTime() {
        return model == null ? 0.0 : model.startTime();
    }

    /** NaN when none is declared. */
    public double stopTime() {
        return model == null ? Double.NaN : model.stopTime();
    }

    /** NaN when none is declared. */
    public double stepSize() {
        return model == null ? Double.NaN : model.stepSize();
    }

    /**
     * Compares what a model object reports with the declarations of its
     * class: the counts and the start values. Null when they agree (always
     * for a {@link DeclaredModel}); otherwise a message naming the fix.
     */
    public String disagreementWith(CoSimModel object) {
        String className = modelClass.getName();
        int nOut = object.numberOfOutputs();
        if (nOut != outputs.size()) {
            return "model class " + className + " reports " + nOut + " outputs from numberOfOutputs() but declares "
                    + outputs.size() + " with @Output: make them equal (or extend DeclaredModel, which counts them)";
        }
        int nIn = object.numberOfInputs();
        if (nIn != inputs.size()) {
            return "model class " + className + " reports " + nIn + " inputs from numberOfInputs() but declares "
                    + inputs.size() + " with @Input and @Parameter: make them equal (or extend DeclaredModel)";
        }
        double[] start = object.startInputs();
        if (start == null || start.length != nIn) {
            return "model class " + className + " gives " + (start == null ? "no" : start.length)
                    + " start values from startInputs() for " + nIn + " declared inputs and parameters: "
                    + "return one per input, in declaration order";
        }
        for (int i = 0; i < nIn; i++) {
            Variable variable = inputs.get(i);
            if (Double.doubleToLongBits(start[i]) != Double.doubleToLongBits(variable.start)) {
                return "model class " + className + " starts " + variable.name + " at " + start[i]
                        + " in startInputs() but declares start = " + variable.start + ": make them equal";
            }
        }
        return null;
    }

    /**
     * For a {@link DeclaredModel} right after construction: a field of an
     * input or parameter whose initializer gives a value other than its
     * declared start (the start is what the model runs with). Null when
     * there is none; otherwise a message naming the fix.
     */
    public String initializerDisagreement(CoSimModel object) {
        for (Variable variable : inputs) {
            double initial;
            try {
                initial = variable.field.getDouble(object);
            } catch (IllegalAccessException | IllegalArgumentException e) {
                continue;
            }
            if (initial != 0.0 && Double.doubleToLongBits(initial) != Double.doubleToLongBits(variable.start)) {
                return "field " + variable.fieldName() + " is initialized to " + initial + " but declares start = "
                        + variable.start + ": the model runs with the start value, so remove the initializer or "
                        + "make the two equal";
            }
        }
        return null;
    }

    // ---- Reading and checking ----

    private static ModelDeclarations read(Class<?> modelClass) {
        Model model = modelClass.getAnnotation(Model.class);
        if (model != null) {
            checkModel(modelClass, model);
        }
        List<Variable> outputs = new ArrayList<>();
        List<Variable> inputs = new ArrayList<>();
        Map<String, Variable> byName = new HashMap<>();
        for (Field field : fieldsInSourceOrder(modelClass)) {
            Variable variable = declared(field);
            if (variable == null) {
                continue;
            }
            Variable other = byName.putIfAbsent(variable.name, variable);
            if (other != null) {
                throw new InvalidDeclarationException("the variable name '" + variable.name + "' is declared twice, by "
                        + other.fieldName() + " and " + variable.fieldName() + ": give one of them another name");
            }
            (variable.causality == Causality.OUTPUT ? outputs : inputs).add(variable);
        }
        return new ModelDeclarations(modelClass, model, outputs, inputs);
    }

    /** Fields of the class and its superclasses (those first), each class's in source order. */
    private static List<Field> fieldsInSourceOrder(Class<?> modelClass) {
        Deque<Class<?>> classes = new ArrayDeque<>();
        for (Class<?> c = modelClass; c != null && c != Object.class && c != DeclaredModel.class;
                c = c.getSuperclass()) {
            classes.push(c);
        }
        List<Field> result = new ArrayList<>();
        for (Class<?> c : classes) {
            Field[] fields = c.getDeclaredFields();
            List<String> order = ClassFileFields.names(c);
            if (order != null) {
                Arrays.sort(fields, Comparator.comparingInt(f -> {
                    int position = order.indexOf(f.getName());
                    return position < 0 ? Integer.MAX_VALUE : position;
                }));
            }
            result.addAll(Arrays.asList(fields));
        }
        return result;
    }

    private static Variable declared(Field field) {
        Output output = field.getAnnotation(Output.class);
        Input input = field.getAnnotation(Input.class);
        Parameter parameter = field.getAnnotation(Parameter.class);
        int count = (output != null ? 1 : 0) + (input != null ? 1 : 0) + (parameter != null ? 1 : 0);
        if (count == 0) {
            return null;
        }
        String where = field.getDeclaringClass().getName() + "." + field.getName();
        if (count > 1) {
            throw new InvalidDeclarationException("field " + where
                    + " carries more than one of @Output, @Input and @Parameter: keep one");
        }
        if (field.getType() != double.class) {
            throw new InvalidDeclarationException("field " + where + " has type " + field.getType().getSimpleName()
                    + ", but the FMU has Real variables only: declare it double (a count or a flag as a double "
                    + "with variability = DISCRETE; a fixed text is no variable: read it from model.properties in "
                    + "instantiate)");
        }
        int modifiers = field.getModifiers();
        if (Modifier.isStatic(modifiers) || Modifier.isFinal(modifiers)) {
            throw new InvalidDeclarationException("field " + where + " is " + (Modifier.isStatic(modifiers)
                    ? "static" : "final") + ": a declared variable must be a plain instance field");
        }
        Variable variable;
        if (output != null) {
            variable = new Variable(nameOf(output.name(), field), Causality.OUTPUT, output.variability(), Double.NaN,
                    output.unit(), output.description(), output.min(), output.max(), output.nominal(), field);
        } else if (input != null) {
            variable = new Variable(nameOf(input.name(), field), Causality.INPUT, input.variability(), input.start(),
                    input.unit(), input.description(), input.min(), input.max(), input.nominal(), field);
        } else {
            variable = new Variable(nameOf(parameter.name(), field), Causality.PARAMETER, parameter.variability(),
                    parameter.start(), parameter.unit(), parameter.description(), parameter.min(), parameter.max(),
                    parameter.nominal(), field);
        }
        checkVariable(variable, where);
        try {
            field.setAccessible(true);
        } catch (RuntimeException e) {
            throw new InvalidDeclarationException("field " + where + " cannot be reached from bvfmu (" + e.getMessage()
                    + "): open its package to bvfmu's module, or put the model on the class path");
        }
        return variable;
    }

    private static String nameOf(String declared, Field field) {
        return declared.isEmpty() ? field.getName() : declared;
    }

    private static void checkVariable(Variable v, String where) {
        String annotation = "@" + (v.causality == Causality.OUTPUT ? "Output"
                : v.causality == Causality.INPUT ? "Input" : "Parameter");
        if (!STRUCTURED_NAME.matcher(v.name).matches()) {
            throw new InvalidDeclarationException("the variable name '" + v.name + "' of field " + where
                    + " is not an FMI structured name (letters, digits and '_', not starting with a digit; "
                    + "parts joined by '.'; indices as [1,2]): rename it with " + annotation + "(name = \"...\")");
        }
        boolean parameter = v.causality == Causality.PARAMETER;
        boolean allowed = parameter ? v.variability == Variability.FIXED || v.variability == Variability.TUNABLE
                : v.variability == Variability.CONTINUOUS || v.variability == Variability.DISCRETE;
        if (!allowed) {
            throw new InvalidDeclarationException("variable '" + v.name + "' (field " + where + ") cannot be "
                    + v.variability.fmiName() + ": " + (parameter ? "a parameter is FIXED or TUNABLE"
                    : "an " + v.causality.fmiName() + " is CONTINUOUS or DISCRETE"));
        }
        if (v.causality != Causality.OUTPUT) {
            if (Double.isNaN(v.start)) {
                throw new InvalidDeclarationException(v.causality.fmiName() + " '" + v.name + "' (field " + where
                        + ") has no start value: declare one, e.g. " + annotation + "(start = 0)");
            }
            if (Double.isInfinite(v.start)) {
                throw new InvalidDeclarationException(v.causality.fmiName() + " '" + v.name + "' (field " + where
                        + ") starts at " + v.start + ": give it a finite start value");
            }
        }
        for (double bound : new double[] {v.min, v.max, v.nominal}) {
            if (Double.isInfinite(bound)) {
                throw new InvalidDeclarationException("variable '" + v.name + "' (field " + where
                        + ") has an infinite min, max or nominal: leave it out instead");
            }
        }
        if (v.min > v.max) {
            throw new InvalidDeclarationException("variable '" + v.name + "' (field " + where + ") has min = " + v.min
                    + " above max = " + v.max + ": swap or correct them");
        }
        if (v.start < v.min || v.start > v.max) {
            throw new InvalidDeclarationException("variable '" + v.name + "' (field " + where + ") starts at "
                    + v.start + ", outside its range [" + (Double.isNaN(v.min) ? "" : v.min) + ", "
                    + (Double.isNaN(v.max) ? "" : v.max) + "]: move the start value or the bound");
        }
        if (v.nominal <= 0) {
            throw new InvalidDeclarationException("variable '" + v.name + "' (field " + where + ") has nominal = "
                    + v.nominal + ": a nominal value must be positive");
        }
        checkText(v.unit, "the unit of variable '" + v.name + "'");
        checkText(v.description, "the description of variable '" + v.name + "'");
        if (!v.unit.equals(v.unit.trim())) {
            throw new InvalidDeclarationException("the unit '" + v.unit + "' of variable '" + v.name
                    + "' starts or ends with white space: remove it");
        }
    }

    private static void checkModel(Class<?> modelClass, Model model) {
        String where = "@Model of " + modelClass.getName();
        checkText(model.name(), "the name in " + where);
        checkText(model.description(), "the description in " + where);
        checkText(model.author(), "the author in " + where);
        checkText(model.version(), "the version in " + where);
        if (!Double.isFinite(model.startTime())) {
            throw new InvalidDeclarationException(where + " has startTime = " + model.startTime()
                    + ": give a finite start time");
        }
        if (!Double.isNaN(model.stopTime()) && !(model.stopTime() > model.startTime()
                && Double.isFinite(model.stopTime()))) {
            throw new InvalidDeclarationException(where + " has stopTime = " + model.stopTime()
                    + ", not after startTime = " + model.startTime() + ": give a later stop time");
        }
        if (!Double.isNaN(model.stepSize()) && !(model.stepSize() > 0 && Double.isFinite(model.stepSize()))) {
            throw new InvalidDeclarationException(where + " has stepSize = " + model.stepSize()
                    + ": give a positive step size");
        }
    }

    /** Refuses characters that an XML 1.0 document cannot carry. */
    static void checkText(String text, String what) {
        for (int i = 0; i < text.length(); ) {
            int c = text.codePointAt(i);
            boolean ok = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
                    || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
            if (!ok) {
                throw new InvalidDeclarationException(what + " holds the character U+"
                        + String.format("%04X", c) + ", which a model description cannot carry: remove it");
            }
            i += Character.charCount(c);
        }
    }
}
