#!/usr/bin/python3
"""Runs a command and measures the CPU time of each of its threads, polled from /proc/PID/task/*/stat while it runs;
or summarises such measurements.

Usage: scripts/thread-cpu.py [--genome-size BASES] [--tag KEY=VALUE]... -- COMMAND...
       scripts/thread-cpu.py --table FILE       (FILE: lines of runs tagged cmd=, threads= and build=)

A run prints one line of key=value fields: its tags, wall seconds, CPU seconds (user + system, from the kernel's
account of the whole process), peak RSS in KB, the CPU seconds of each group of threads by name (worker: "worker-N",
"bam-worker-N", "training-worker-N"; writer: "writer", "bam-writer"; bgzf: htslib's compression threads; main: the
process's first thread; other), the busiest worker, the writer's share of the run's CPU, and with --genome-size the
run projected to a 3.1 Gb genome (linear in size) on 8 and on 32 cores: the main thread's CPU, plus the larger of the
writer's CPU and the rest of the CPU spread over the cores.
The command's standard output goes to /dev/null, its standard error to the file $THREAD_CPU_STDERR if set.
A thread's last poll counts for it (polls every 20 ms), so a thread that ends may lose up to 20 ms.

The table gives the medians of the runs of each command, thread count and build, and for each command and build the
speed-up of its largest thread count over 1 thread (wall) and the ratio of their CPU seconds.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

GENOME = 3.1e9
TICK = os.sysconf("SC_CLK_TCK")
NUMBERS = ["wall", "cpu", "peak_rss", "main", "worker", "writer", "bgzf", "other", "busiest_worker", "writer_share",
           "projected_8_cores", "projected_32_cores"]


def group(name, tid, pid):
    if tid == pid:
        return "main"
    if re.fullmatch(r"(bam-)?writer", name):
        return "writer"
    if re.fullmatch(r"(bam-|training-)?worker-\d+", name):
        return "worker"
    if name == "bgzf":
        return "bgzf"
    return "other"


def poll(pid, seen):
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
        except (FileNotFoundError, ProcessLookupError):
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        seen[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / TICK)


def run(args):
    stderr_path = os.environ.get("THREAD_CPU_STDERR")
    stderr = open(stderr_path, "w") if stderr_path else subprocess.DEVNULL
    start = time.monotonic()
    child = subprocess.Popen(args.command, stdout=subprocess.DEVNULL, stderr=stderr)
    seen = {}
    while True:
        poll(child.pid, seen)
        done, status, usage = os.wait4(child.pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.02)
    wall = time.monotonic() - start
    if status != 0:
        print(f"thread-cpu: {' '.join(args.command)} failed with status {status}", file=sys.stderr)
        sys.exit(1)
    cpu = usage.ru_utime + usage.ru_stime
    groups = {"main": 0.0, "worker": 0.0, "writer": 0.0, "bgzf": 0.0, "other": 0.0}
    busiest = 0.0
    for tid, (name, seconds) in seen.items():
        kind = group(name, tid, child.pid)
        groups[kind] += seconds
        if kind == "worker":
            busiest = max(busiest, seconds)
    fields = args.tag + [f"wall={wall:.2f}", f"cpu={cpu:.2f}", f"peak_rss={usage.ru_maxrss}"]
    fields += [f"{kind}={seconds:.2f}" for kind, seconds in groups.items()]
    fields += [f"busiest_worker={busiest:.2f}", f"writer_share={100 * groups['writer'] / cpu if cpu else 0:.1f}"]
    if args.genome_size:
        scale = GENOME / args.genome_size
        rest = max(cpu - groups["main"], 0.0)
        for cores in (8, 32):
            minutes = scale * (groups["main"] + max(groups["writer"], rest / cores)) / 60
            fields.append(f"projected_{cores}_cores={minutes:.2f}")
    print(" ".join(fields))


def row(cells):
    return "".join(f"{c:<22}" if i == 0 else f"{c:<8}" if i == 1 else f"{c:>9}" for i, c in enumerate(cells))


def table(path):
    runs = {}
    for line in open(path):
        fields = dict(field.split("=", 1) for field in line.split())
        key = (fields["cmd"], int(fields["threads"]), fields["build"])
        runs.setdefault(key, []).append({k: float(v) for k, v in fields.items() if k in NUMBERS})
    medians = {key: {k: statistics.median(r[k] for r in values) for k in values[0]} for key, values in runs.items()}
    print(row(["command", "build", "runs", "wall s", "CPU s", "writer s", "writer %", "workers", "busiest", "bgzf s",
               "main s", "peak MB", "8 cores", "32 cores"]))
    for (cmd, threads, build), m in sorted(medians.items()):
        print(row([f"{cmd} -@ {threads}", build, len(runs[(cmd, threads, build)]), f"{m['wall']:.2f}",
                   f"{m['cpu']:.2f}", f"{m['writer']:.2f}", f"{m['writer_share']:.1f}", f"{m['worker']:.2f}",
                   f"{m['busiest_worker']:.2f}", f"{m['bgzf']:.2f}", f"{m['main']:.2f}",
                   f"{m['peak_rss'] / 1024:.0f}", f"{m.get('projected_8_cores', float('nan')):.1f}m",
                   f"{m.get('projected_32_cores', float('nan')):.1f}m"]))
    for cmd, build in sorted({(cmd, build) for cmd, _, build in medians}):
        counts = sorted(t for c, t, b in medians if (c, b) == (cmd, build))
        if len(counts) < 2 or counts[0] != 1:
            continue
        one, most = medians[(cmd, 1, build)], medians[(cmd, counts[-1], build)]
        print(f"{cmd} ({build}): speed-up at -@ {counts[-1]} over -@ 1 {one['wall'] / most['wall']:.2f}x, "
              f"CPU ratio {most['cpu'] / one['cpu']:.2f}, writer {most['writer_share']:.1f}% of the CPU")
    print("medians; projections in minutes: a 3.1 Gb genome at the sample's depth, main thread + max(writer, the rest "
          "of the CPU / cores)")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--table":
        table(sys.argv[2])
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--genome-size", type=float)
    parser.add_argument("--tag", action="append", default=[])
    parser.add_argument("command", nargs="+")
    run(parser.parse_args())


if __name__ == "__main__":
    main()
