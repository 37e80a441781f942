"""A small FMI 2.0 co-simulation host in Python: ctypes over an unpacked FMU.

The FMU's binary needs a Java VM running in this process before
fmi2Instantiate; start one first (for example with JPype) with the FMU's
jars on its class path.
"""

import ctypes
import pathlib
import platform
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

fmi2OK, fmi2Warning, fmi2Discard, fmi2Error, fmi2Fatal, fmi2Pending = range(6)
fmi2ModelExchange, fmi2CoSimulation = 0, 1
fmi2LastSuccessfulTime = 2

# The logger is variadic: void logger(env, instanceName, status, category,
# message, ...). A ctypes callback cannot be variadic, so it declares the five
# fixed parameters and, on x86-64 (System V), the registers and stack slots
# where a variadic caller leaves the first format arguments: integers and
# pointers in r9 and then on the stack, doubles in xmm0 to xmm3. The formatter
# below reads only as many of them as the format asks for.
_VARIADIC_SLOTS = platform.machine().lower() in ("x86_64", "amd64")
if _VARIADIC_SLOTS:
    LOGGER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                              ctypes.c_char_p, ctypes.c_uint64, ctypes.c_uint64, ctypes.c_uint64,
                              ctypes.c_double, ctypes.c_double, ctypes.c_double, ctypes.c_double)
else:
    LOGGER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                              ctypes.c_char_p)


# allocateMemory as a Python function, for a host that refuses chosen requests.
ALLOCATE = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t)


class CallbackFunctions(ctypes.Structure):
    _fields_ = [
        ("logger", LOGGER),
        ("allocateMemory", ctypes.c_void_p),
        ("freeMemory", ctypes.c_void_p),
        ("stepFinished", ctypes.c_void_p),
        ("componentEnvironment", ctypes.c_void_p),
    ]


_CONVERSION = re.compile(r"%([-+ #0]*)(\d*|\*)(?:\.(\d*))?(hh|h|ll|l|z|j|t|L)?([diouxXeEfFgGaAcsp%])")


def format_message(fmt, integers, doubles):
    """printf-formats fmt with the captured integer and double arguments."""
    integers = list(integers)
    doubles = list(doubles)
    out = []
    pos = 0
    for match in _CONVERSION.finditer(fmt):
        out.append(fmt[pos:match.start()])
        pos = match.end()
        flags, width, precision, length, conversion = match.groups()
        if conversion == "%":
            out.append("%")
            continue
        directive = "%" + flags + width + ("." + precision if precision is not None else "")
        if conversion in "eEfFgGaA":
            value = doubles.pop(0) if doubles else float("nan")
            out.append((directive + (conversion if conversion not in "aA" else "g")) % value)
            continue
        raw = integers.pop(0) if integers else 0
        if conversion == "s":
            text = ctypes.string_at(raw).decode("utf-8", "replace") if raw else "(null)"
            out.append((directive + "s") % text)
        elif conversion == "p":
            out.append(hex(raw))
        elif conversion == "c":
            out.append(chr(raw & 0xFF))
        else:
            if length not in ("l", "ll", "z", "j", "t"):
                raw &= 0xFFFFFFFF
                if conversion in "di" and raw >= 1 << 31:
                    raw -= 1 << 32
            elif conversion in "di" and raw >= 1 << 63:
                raw -= 1 << 64
            out.append((directive + ("d" if conversion in "diu" else conversion)) % raw)
    out.append(fmt[pos:])
    return "".join(out)


class Message:
    def __init__(self, instance, status, category, fmt, text):
        self.instance = instance
        self.status = status
        self.category = category
        self.format = fmt
        self.text = text

    def __repr__(self):
        return "Message(%r, status=%d, %r, %r)" % (self.instance, self.status, self.category, self.text)


class Log:
    """Collects what the FMU hands to the logger."""

    def __init__(self, echo=False):
        self.messages = []
        self.echo = echo

    def texts(self, status=None):
        return [m.text for m in self.messages if status is None or m.status == status]

    def clear(self):
        self.messages.clear()


def unpack(fmu_path, directory):
    """Unpacks the FMU into directory and returns it as a path."""
    directory = pathlib.Path(directory)
    with zipfile.ZipFile(fmu_path) as archive:
        archive.extractall(directory)
    return directory


class ModelDescription:
    def __init__(self, path):
        root = ET.parse(path).getroot()
        self.guid = root.get("guid")
        self.model_name = root.get("modelName")
        cs = root.find("CoSimulation")
        self.model_identifier = cs.get("modelIdentifier")
        self.value_references = {}
        self.start_values = {}
        for variable in root.iter("ScalarVariable"):
            name = variable.get("name")
            self.value_references[name] = int(variable.get("valueReference"))
            real = variable.find("Real")
            if real is not None and real.get("start") is not None:
                self.start_values[name] = float(real.get("start"))
        experiment = root.find("DefaultExperiment")
        self.default_experiment = dict(experiment.attrib) if experiment is not None else {}


def platform_folder():
    return "darwin64" if sys.platform == "darwin" else "linux64"


def library_suffix():
    return ".dylib" if sys.platform == "darwin" else ".so"


class FmuBinary:
    """The FMU's shared library with the prototypes of the functions used here."""

    def __init__(self, unpacked_directory):
        self.directory = pathlib.Path(unpacked_directory)
        self.description = ModelDescription(self.directory / "modelDescription.xml")
        path = (self.directory / "binaries" / platform_folder()
                / (self.description.model_identifier + library_suffix()))
        self.path = path
        lib = ctypes.CDLL(str(path))
        self.lib = lib
        c = ctypes
        comp = c.c_void_p
        vrs = c.POINTER(c.c_uint)
        reals = c.POINTER(c.c_double)
        prototypes = {
            "fmi2GetVersion": (c.c_char_p, []),
            "fmi2GetTypesPlatform": (c.c_char_p, []),
            "fmi2Instantiate": (comp, [c.c_char_p, c.c_int, c.c_char_p, c.c_char_p,
                                       c.POINTER(CallbackFunctions), c.c_int, c.c_int]),
            "fmi2SetupExperiment": (c.c_int, [comp, c.c_int, c.c_double, c.c_double, c.c_int, c.c_double]),
            "fmi2EnterInitializationMode": (c.c_int, [comp]),
            "fmi2ExitInitializationMode": (c.c_int, [comp]),
            "fmi2SetReal": (c.c_int, [comp, vrs, c.c_size_t, reals]),
            "fmi2GetReal": (c.c_int, [comp, vrs, c.c_size_t, reals]),
            "fmi2DoStep": (c.c_int, [comp, c.c_double, c.c_double, c.c_int]),
            "fmi2GetRealStatus": (c.c_int, [comp, c.c_int, reals]),
            "fmi2Terminate": (c.c_int, [comp]),
            "fmi2Reset": (c.c_int, [comp]),
            "fmi2FreeInstance": (None, [comp]),
        }
        for name, (restype, argtypes) in prototypes.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes

        libc = ctypes.CDLL(None)
        self._calloc = ctypes.cast(libc.calloc, ctypes.c_void_p).value
        self._calloc_function = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t)(self._calloc)
        self._free = ctypes.cast(libc.free, ctypes.c_void_p).value

    def resource_uri(self):
        return (self.directory / "resources").resolve().as_uri()

    def calloc(self, nobj, size):
        """libc's calloc, for an allocateMemory written in Python."""
        return self._calloc_function(nobj, size)

    def instance(self, name, log, resource_location=None, guid=None, logging_on=False, allocate=None):
        """An Instance, or None when fmi2Instantiate refuses (see log). allocate: an
        ALLOCATE callback in place of libc's calloc (the blocks go back to libc's free)."""
        return Instance.create(self, name, log, resource_location, guid, logging_on, allocate)


class Instance:
    """One co-simulation instance; the callbacks live as long as it does."""

    @classmethod
    def create(cls, binary, name, log, resource_location, guid, logging_on, allocate=None):
        self = cls()
        self.binary = binary
        self.lib = binary.lib
        self.name = name
        self.log = log

        def logger(env, instance_name, status, category, message, *slots):
            fmt = message.decode("utf-8", "replace") if message else ""
            if _VARIADIC_SLOTS:
                text = format_message(fmt, slots[:3], slots[3:])
            else:
                text = fmt
            entry = Message(instance_name.decode("utf-8", "replace") if instance_name else None, status,
                            category.decode("utf-8", "replace") if category else None, fmt, text)
            log.messages.append(entry)
            if log.echo:
                print("[%s] %s %s: %s" % (entry.instance, entry.category, entry.status, entry.text))

        self._logger = LOGGER(logger)
        self._allocate = allocate  # kept alive as long as the instance
        allocate_pointer = ctypes.cast(allocate, ctypes.c_void_p).value if allocate else binary._calloc
        self.callbacks = CallbackFunctions(self._logger, allocate_pointer, binary._free, None, None)
        location = resource_location if resource_location is not None else binary.resource_uri()
        handle = self.lib.fmi2Instantiate(
            name.encode(), fmi2CoSimulation,
            (guid if guid is not None else binary.description.guid).encode(),
            location.encode(), ctypes.byref(self.callbacks), 0, 1 if logging_on else 0)
        if not handle:
            return None
        self.handle = handle
        return self

    def vr(self, names):
        refs = self.binary.description.value_references
        return [refs[n] if isinstance(n, str) else n for n in names]

    def setup(self, start=0.0, stop=None):
        return self.lib.fmi2SetupExperiment(self.handle, 0, 0.0, start, stop is not None,
                                            stop if stop is not None else 0.0)

    def enter_initialization(self):
        return self.lib.fmi2EnterInitializationMode(self.handle)

    def exit_initialization(self):
        return self.lib.fmi2ExitInitializationMode(self.handle)

    def set_real(self, values):
        """values: {name or value reference: value}"""
        refs = self.vr(values.keys())
        n = len(refs)
        return self.lib.fmi2SetReal(self.handle, (ctypes.c_uint * n)(*refs), n,
                                    (ctypes.c_double * n)(*values.values()))

    def get_real(self, names):
        """(status, [values]) for the names or value references."""
        refs = self.vr(names)
        n = len(refs)
        out = (ctypes.c_double * n)()
        status = self.lib.fmi2GetReal(self.handle, (ctypes.c_uint * n)(*refs), n, out)
        return status, list(out)

    def do_step(self, time, step):
        return self.lib.fmi2DoStep(self.handle, time, step, 1)

    def last_successful_time(self):
        value = ctypes.c_double()
        status = self.lib.fmi2GetRealStatus(self.handle, fmi2LastSuccessfulTime, ctypes.byref(value))
        return status, value.value

    def terminate(self):
        return self.lib.fmi2Terminate(self.handle)

    def reset(self):
        return self.lib.fmi2Reset(self.handle)

    def free(self):
        if self.handle:
            self.lib.fmi2FreeInstance(self.handle)
            self.handle = None
