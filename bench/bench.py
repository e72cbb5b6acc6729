#!/usr/bin/env python3
"""Benchmark: game-client against the floor (the least C program that logs in)
and against peers, each login against the benchmark's own C server.

Times: runs the client and the floor in turn, A B A B, each sample a loop of
runs done by bench-runner (a small static C parent); reports per login the CPU
time of the process (user + sys, from wait4) and the wall time, medians of the
samples with min and max, and the client-to-floor ratio taken pair by pair.

Counts, which do not vary with the machine's load: the instructions of one
login (callgrind, the loader's included), the resident set at the moment of
exit (bench-exitrss: the process stopped at exit by ptrace, its page tables
read from /proc/PID/smaps_rollup), with address space randomization off, where
runs agree to a page or two, and over many runs with it on; and
the size of the binary's read-only part (text, read-only data, unwind tables),
all of which ends up resident.
"""

import argparse
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time


SHORT = {"game-client": "game-client", "floor (C, libc shared)": "floor",
         "game-client, fully static": "static", "floor (static C)": "static floor",
         "game-client, unhardened": "unhardened", "floor, unhardened": "floor unh.",
         "game-client, fully static, unhardened": "static unh.",
         "static floor, unhardened": "st. floor unh.",
         "game-client, all dynamic": "all dynamic", "python websockets": "python websockets"}


def sample(runner, argv, runs):
    """One sample: mean CPU µs and mean wall µs per login."""
    out = subprocess.run([runner, str(runs), *argv], capture_output=True, text=True, check=True).stdout
    rows = [list(map(int, line.split())) for line in out.splitlines()]
    failed = [r for r in rows if r[3] != 0]
    if failed or len(rows) != runs:
        raise SystemExit(f"{argv[0]}: {len(failed)} of {runs} runs failed")
    return statistics.mean(r[0] for r in rows), statistics.mean(r[1] for r in rows)


def instructions(argv, runs=3):
    """Median instructions executed per login, counted by callgrind."""
    counts = []
    for _ in range(runs):
        err = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *argv],
                             capture_output=True, text=True).stderr
        m = re.search(r"Collected : (\d+)", err)
        if not m:
            raise SystemExit(f"{argv[0]}: callgrind counted nothing:\n{err}")
        counts.append(int(m.group(1)))
    return statistics.median(counts)


def exit_rss(exitrss, argv, runs, fixed_layout):
    """Resident KiB at exit, one value per run."""
    env = dict(os.environ)
    if fixed_layout:
        env["NO_ASLR"] = "1"
    else:
        env.pop("NO_ASLR", None)
    out = subprocess.run([exitrss, str(runs), *argv], capture_output=True, text=True, check=True,
                         env=env).stdout
    rows = [list(map(int, line.split())) for line in out.splitlines()]
    if len(rows) != runs or any(r[2] != 0 for r in rows):
        raise SystemExit(f"{argv[0]}: a run failed under bench-exitrss")
    return [r[0] for r in rows]


def readonly_kb(path):
    """The size of the binary's read-only loaded part (size's "text"), in KB."""
    out = subprocess.run(["size", path], capture_output=True, text=True, check=True).stdout
    return int(out.splitlines()[1].split()[0]) / 1000


def summary(values):
    return statistics.median(values), min(values), max(values)


def fmt(triple, digits=0):
    med, lo, hi = triple
    return f"{med:,.{digits}f} ({lo:,.{digits}f}–{hi:,.{digits}f})"


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return (f"{model}, {os.cpu_count()} CPUs, Linux {platform.release()}, "
            f"{time.strftime('%Y-%m-%d')}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    ap.add_argument("--exitrss", required=True)
    ap.add_argument("--server", required=True)
    ap.add_argument("--pair", nargs=4, action="append", required=True,
                    metavar=("CLIENT_NAME", "CLIENT", "FLOOR_NAME", "FLOOR"),
                    help="a client build and the floor linked the same way; the first is the default")
    ap.add_argument("--client-dynamic", help="game-client with every library linked dynamically")
    ap.add_argument("--peers-dir", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--scratch", required=True, help="where the binaries are copied")
    ap.add_argument("--samples", type=int, default=6)
    ap.add_argument("--runs", type=int, default=300)
    ap.add_argument("--peer-runs", type=int, default=40)
    ap.add_argument("--rss-runs", type=int, default=100,
                    help="runs with address space randomization on, per program")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    # Fresh copies of the paired binaries, made the same way: how a file came
    # into the page cache changes how much of it a fault maps, and so the peak RSS.
    bindir = os.path.join(args.scratch, "bin")
    os.makedirs(bindir, exist_ok=True)
    pairs = []
    for i, (cname, client, fname, floor) in enumerate(args.pair):
        copies = []
        for path in (client, floor):
            dest = os.path.join(bindir, f"{i}-{os.path.basename(path)}")
            if os.path.exists(dest):
                os.remove(dest)
            shutil.copy2(path, dest)
            copies.append(dest)
        pairs.append((cname, copies[0], fname, copies[1]))
    default_client = pairs[0][0]

    server = subprocess.Popen([args.server], stdout=subprocess.PIPE, text=True)
    try:
        if server.stdout.readline().strip() != "ready":
            raise SystemExit("bench server did not start")
        results, ratios = {}, {}
        for cname, client, fname, floor in pairs:
            for path in (client, floor):  # warm the page cache
                sample(args.runner, [path], 20)
            results[cname], results[fname], ratios[cname] = [], [], ([],)
            for _ in range(args.samples):
                a = sample(args.runner, [client], args.runs)
                b = sample(args.runner, [floor], args.runs)
                results[cname].append(a)
                results[fname].append(b)
                ratios[cname][0].append(a[0] / b[0])

        peers = {}
        if args.client_dynamic:
            peers["game-client, all dynamic"] = [args.client_dynamic]
        # This python: bench/run starts it with the one that imports websockets.
        peers["python websockets"] = [sys.executable, os.path.join(args.peers_dir, "python_login.py")]
        node = shutil.which("node")
        if node and os.path.isdir(os.path.join(args.peers_dir, "node_modules", "ws")):
            peers["node ws"] = [node, os.path.join(args.peers_dir, "node_login.js")]
        for name, argv in peers.items():
            sample(args.runner, argv, 3)
            runs = args.runs if argv[0] == args.client_dynamic else args.peer_runs
            results[name] = [sample(args.runner, argv, runs) for _ in range(3)]

        # The counts: every build of the client and its floor, and the peers'
        # resident sets (their instructions under callgrind would take minutes).
        programs = {}
        for cname, client, fname, floor in pairs:
            programs[cname], programs[fname] = [client], [floor]
        programs.update(peers)
        counts = {}
        for name, argv in programs.items():
            native = name not in peers or argv[0] == args.client_dynamic
            rss_runs = args.rss_runs if native else 10
            counts[name] = {
                "ir": instructions(argv) if native else None,
                "fixed": statistics.median(exit_rss(args.exitrss, argv, 3, True)),
                "aslr": summary(exit_rss(args.exitrss, argv, rss_runs, False)),
                "ro": readonly_kb(argv[0]) if native else None,
            }
    finally:
        server.terminate()
        server.wait()

    floors = {fname: cname for cname, _, fname, _ in pairs}
    floor_of = {cname: fname for cname, _, fname, _ in pairs}
    client = [summary([s[i] for s in results[default_client]]) for i in range(2)]
    rows = []
    for name, samples in results.items():
        cpu, wall = (summary([s[i] for s in samples]) for i in range(2))
        if name in ratios:
            ratio = fmt(summary(ratios[name][0]), 3)
        elif name in floors:
            ratio = f"1 (floor of {floors[name]})"
        else:
            ratio = f"{client[0][0] / cpu[0]:.3f}"
        rows.append((name, cpu, wall, ratio))

    md = [f"Machine: {machine()}.",
          f"Each build of game-client and the floor linked the same way: {args.samples} samples "
          f"of {args.runs} logins each, alternating; the all-dynamic build: 3 samples of "
          f"{args.runs}; peers: 3 samples of {args.peer_runs}. Median (min–max) of the samples.",
          "",
          "| program | CPU µs per login | wall µs per login | CPU ratio |",
          "|---|---|---|---|"]
    for name, cpu, wall, ratio in rows:
        md.append(f"| {name} | {fmt(cpu)} | {fmt(wall)} | {ratio} |")
    md.append("")
    md.append(f"A build of game-client is divided by its own floor, pair by pair (sample i of "
              f"the client over sample i of the floor). For the other rows the ratio is "
              f"{default_client} over that program, from the medians.")
    md.append("")
    md.append(f"Counted: instructions per login (callgrind, median of 3 runs), resident KiB at "
              f"exit with a fixed layout (address space randomization off: the median of 3 runs, "
              f"which agree to a page or two) and with randomization on (median (min–max) of {args.rss_runs} runs; 10 for "
              f"the interpreted peers), and the read-only part of the binary. Ratios are over the "
              f"floor linked the same way.")
    md.append("")
    md.append("| program | instructions | ratio | RSS at exit KiB, fixed layout | ratio | "
              "RSS at exit KiB, randomized | read-only KB |")
    md.append("|---|---|---|---|---|---|---|")
    for name, c in counts.items():
        f = counts.get(floor_of.get(name, ""))
        ir = f"{c['ir']:,.0f}" if c["ir"] is not None else "–"
        ir_ratio = f"{c['ir'] / f['ir']:.3f}" if f and c["ir"] is not None else "–"
        rss_ratio = f"{c['fixed'] / f['fixed']:.3f}" if f else "–"
        ro = f"{c['ro']:,.1f}" if c["ro"] is not None else "–"
        md.append(f"| {name} | {ir} | {ir_ratio} | {c['fixed']:,.0f} | {rss_ratio} | "
                  f"{fmt(c['aslr'])} | {ro} |")
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write("\n".join(md) + "\n")

    with open(os.path.join(args.out, "cpu.dat"), "w") as f:
        for i, (name, cpu, _, _) in enumerate(rows):
            label = SHORT.get(name, name)
            f.write(f'{i} "{label}" {cpu[0]:.1f} {cpu[1]:.1f} {cpu[2]:.1f}\n')
    if shutil.which("gnuplot"):
        script = f"""
set terminal svg size 960,360 font "sans,12" background "white"
set output "{os.path.join(args.out, 'cpu.svg')}"
set title "CPU time per login (user + sys), median with min and max"
set ylabel "µs (log scale)"
set logscale y
set yrange [100:400000]
set format y "%.0f"
set style fill solid 0.6
set boxwidth 0.6
set grid ytics
set xtics nomirror
unset key
plot "{os.path.join(args.out, 'cpu.dat')}" using 1:3:xtic(2) with boxes lc rgb "#4a7ab5", \\
     "" using 1:3:4:5 with yerrorbars lc rgb "black" pt 0
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print("\n".join(md))


if __name__ == "__main__":
    sys.exit(main())
