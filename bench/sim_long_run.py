#!/usr/bin/env python3
"""A long bvfmu-sim run measured from outside: its stderr on a terminal (a
pseudo-terminal here) to see the progress bar, and its resident memory
sampled through the run to see whether it grows with the number of steps.

  bench/sim_long_run.py build/default/tools/bvfmu-sim/bvfmu-sim \
      build/default/fmu/MassSpringDamper.fmu [--steps 100000]

Linux only: memory is read from /proc/<pid>/status.
"""

import argparse
import os
import pty
import re
import subprocess
import sys
import tempfile
import time


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        return None
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sim")
    parser.add_argument("fmu")
    parser.add_argument("--steps", type=int, default=100000)
    parser.add_argument("--vm-option", action="append", default=[])
    args = parser.parse_args()

    out = tempfile.NamedTemporaryFile(suffix=".csv", delete=False)
    out.close()
    controller, terminal = pty.openpty()
    step = 10.0 / args.steps
    child = subprocess.Popen([args.sim, args.fmu, "--stop-time", "10", "--step-size", repr(step),
                              "--output-file", out.name, *[f"--vm-option={o}" for o in args.vm_option]],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=terminal)
    os.close(terminal)
    os.set_blocking(controller, False)

    samples = []  # (seconds since start, RSS KiB)
    text = b""
    started = time.monotonic()
    while child.poll() is None:
        kib = rss_kib(child.pid)
        if kib is not None:
            samples.append((time.monotonic() - started, kib))
        try:
            text += os.read(controller, 65536)
        except (BlockingIOError, OSError):
            pass
        time.sleep(0.02)
    try:
        while True:
            chunk = os.read(controller, 65536)
            if not chunk:
                break
            text += chunk
    except (BlockingIOError, OSError):
        pass
    os.close(controller)

    stderr = text.decode(errors="replace")
    bars = re.findall(r"\r\[[#-]+\] +(\d+)%", stderr)
    with open(out.name) as f:
        rows = sum(1 for _ in f) - 1
    os.unlink(out.name)

    print(f"exit status {child.returncode}, {rows} result rows, {time.monotonic() - started:.2f} s")
    print(f"progress bar drawn {len(bars)} times, last at {bars[-1] if bars else '-'}%")
    if samples:
        # The first part of a run is the VM and the model starting; growth is
        # judged from there to the end.
        third = samples[len(samples) // 3]
        peak = max(kib for _, kib in samples)
        print(f"RSS at {third[0]:.2f} s: {third[1]} KiB; at end {samples[-1][1]} KiB; peak {peak} KiB; "
              f"{len(samples)} samples")
    for line in stderr.replace("\r", "\n").replace("\x1b[K", "").splitlines():
        if line.startswith("bvfmu-sim:"):
            print(line)
    return 0 if child.returncode == 0 and rows == args.steps + 1 else 1


if __name__ == "__main__":
    sys.exit(main())
