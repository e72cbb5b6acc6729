"""The stage table at the end of scripts/test, from CTest's junit file.

    table.py STAGES_JUNIT SKIPPED_TXT

Each stage's seconds are CTest's; its start is the one stages/run printed
first ("stage started at EPOCH; its log: LOG"), in seconds from the first
stage's. A tree's tests stage adds its own tests' counts, from the junit file
its ctest wrote beside its log. Then the stages that failed, each with its log,
and the stages skipped, each with its reason.
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

STARTED = re.compile(r"^stage started at ([0-9.]+); its log: (.*)$", re.M)


def tree_counts(log, start):
    """'N tests, K skipped' of the junit beside LOG, if this run wrote it."""
    junit = os.path.splitext(log)[0] + ".xml"
    try:
        if os.path.getmtime(junit) < start:
            return ""
        suite = ET.parse(junit).getroot()
    except (OSError, ET.ParseError):
        return ""
    counts = f"{suite.get('tests')} tests"
    for key in ("failures", "skipped", "disabled"):
        if suite.get(key, "0") != "0":
            counts += f", {suite.get(key)} {key}"
    return counts


def main():
    suite = ET.parse(sys.argv[1]).getroot()
    rows = []
    for case in suite.iter("testcase"):
        out = case.findtext("system-out") or ""
        found = STARTED.search(out)
        start = float(found.group(1)) if found else None
        log = found.group(2) if found else ""
        rows.append((case.get("name"), start, float(case.get("time", "0")),
                     case.get("status"), log, out))
    starts = [r[1] for r in rows if r[1] is not None]
    t0 = min(starts) if starts else 0.0
    end = max((r[1] + r[2] for r in rows if r[1] is not None), default=t0)
    print(f"== stages: {end - t0:.1f} s in all, on {os.cpu_count()} processors, "
          f"{len(os.sched_getaffinity(0))} of them this run's, "
          f"load average {os.getloadavg()[0]:.1f} at the end")
    width = max([len(r[0]) for r in rows] + [5])
    print(f"{'stage':<{width}}  {'start':>7}  {'seconds':>7}  result")
    failed = []
    order = sorted(rows, key=lambda r: (r[1] is None, r[1] or 0.0))
    for name, start, took, status, log, out in order:
        result = {"run": "passed", "fail": "FAILED", "notrun": "not run"}.get(status, status)
        if status == "fail":
            failed.append(f"failed: {name}; its log: {log or '(none: it did not start)'}")
        elif status == "notrun":
            why = out.strip().splitlines()[0] if out.strip() else "not run"
            result += f" ({why})"
            failed.append(f"not run: {name}: {why}")
        if log and status in ("run", "fail") and log.endswith("ctest.log"):
            counts = tree_counts(log, start)
            result += f"  {counts}" if counts else ""
        shown = f"{start - t0:7.1f}" if start is not None else f"{'-':>7}"
        print(f"{name:<{width}}  {shown}  {took:7.1f}  {result}")
    with open(sys.argv[2]) as skipped:
        for line in skipped:
            if line.strip():
                print(f"skipped: {line.strip()}")
    for line in failed:
        print(line)


if __name__ == "__main__":
    main()
