#!/usr/bin/env python3
"""The table "Supported systems" of docs/building.md holds on the machine it runs on.

    doc_platforms_test.py SOURCE_DIR CXX_ID CXX_VERSION CMAKE_VERSION PYTHON
    doc_platforms_test.py --self-test

- The row of this machine's Debian release (VERSION_CODENAME of /etc/os-release)
  exists; a machine that is not Debian is skipped (77).
- The versions a row states ("GCC 12, clang 14, ...") are this machine's: the
  tree's compiler, CMake, PYTHON's websockets, and clang, GoogleTest and wine
  where installed. A row of Debian testing (no VERSION_ID) states none: they
  move weekly.
- Each stage the last scripts/test skipped (build-stages/skipped.txt, "STAGE:
  WHY" a line) is one the row says may be skipped there.
- The row of the Linux cross targets names exactly the first column of
  cmake/cross-targets.txt, and the Windows row is there.

Where this machine is not the release as its row states it (no row for its
release, another version, another skip), the table may still be true of that
release: a contributor's machine with a backported CMake is skipped (77),
naming what differs; with GAME_CLIENT_ALL_STAGES=1 (CI) it fails. A fault of
the table itself always fails.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

SKIP = 77
# The tools a row may state a version of, each as the table spells it.
TOOLS = ("GCC", "clang", "CMake", "GoogleTest", "websockets", "wine")
NONE = {"none", "-", "—"}


def table_rows(doc_text):
    """The cells of each row of the first table under "## Supported systems"."""
    rows, inside = [], False
    for line in doc_text.splitlines():
        if line.startswith("## "):
            if inside and rows:
                break
            inside = line.strip() == "## Supported systems"
            continue
        if inside and line.startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not all(re.fullmatch(r":?-+:?", c) for c in cells):
                rows.append(cells)
        elif inside and rows:
            break
    return rows


def columns(rows):
    """The rows as dicts keyed by the header's cells."""
    if not rows:
        return []
    header = rows[0]
    return [dict(zip(header, r)) for r in rows[1:]]


def os_release(text):
    out = {}
    for line in text.splitlines():
        m = re.match(r"([A-Z_]+)=(.*)", line.strip())
        if m:
            out[m.group(1)] = m.group(2).strip().strip('"')
    return out


def stated_versions(cell):
    """{tool: version} of a cell "GCC 12, clang 14, ..."; raises on an item no
    check reads, so that no claim goes unchecked."""
    if cell.strip().lower() in NONE:
        return {}
    out = {}
    for item in (i.strip() for i in cell.split(",")):
        m = re.fullmatch(r"(\S+) (\d+(?:\.\d+)*)", item)
        if not m or m.group(1) not in TOOLS:
            raise ValueError(f"'{item}' is no version this test can check "
                             f"(one of {', '.join(TOOLS)}, then a version)")
        out[m.group(1)] = m.group(2)
    return out


def names_in(cell):
    """The names in backticks of a cell (the stages, the cross targets)."""
    return re.findall(r"`([^`]+)`", cell)


def agrees(stated, seen):
    """The stated version is the machine's, to as many numbers as it gives."""
    have = re.findall(r"\d+", seen or "")
    want = stated.split(".")
    return len(have) >= len(want) and have[: len(want)] == want


def check(doc_text, release_text, skipped_text, cross_names, machine, strict=True):
    """(exit status, lines): 0 where the table holds, 1 where it does not, 77
    where this machine is not Debian, or differs from its row and not strict.
    machine: {tool: version or None}."""
    lines, faults, differences = [], [], []
    release = os_release(release_text)
    if release.get("ID") != "debian":
        return SKIP, [f"not Debian (ID={release.get('ID', '')}): the table is of Debian releases"]
    codename = release.get("VERSION_CODENAME", "")
    testing = "VERSION_ID" not in release
    rows = columns(table_rows(doc_text))
    if not rows:
        return 1, ["docs/building.md has no table under \"## Supported systems\""]
    for key in ("system", "versions", "may be skipped"):
        if key not in rows[0]:
            return 1, [f"the table has no column \"{key}\""]

    mine = [r for r in rows if re.search(rf"\({re.escape(codename)}\b", r["system"])]
    if not codename or not mine:
        differences.append(f"the table lacks this machine's release, Debian {codename or '(no codename)'}")
    else:
        row = mine[0]
        lines.append(f"row: {row['system']}")
        try:
            versions = stated_versions(row["versions"])
        except ValueError as e:
            versions = {}
            faults.append(str(e))
        if testing and versions:
            faults.append(f"the row of Debian testing ({codename}) states versions, which move "
                          f"weekly there: {row['versions']}")
        for tool, want in versions.items():
            seen = machine.get(tool)
            if seen is None:
                lines.append(f"unchecked: {tool} {want} (not on this machine)")
            elif agrees(want, seen):
                lines.append(f"ok: {tool} {want} (here {seen})")
            else:
                differences.append(f"the row says {tool} {want}, this machine has {seen}")
        allowed = set(names_in(row["may be skipped"]))
        if skipped_text is None:
            lines.append("unchecked: the skips (no build-stages/skipped.txt: scripts/test has not run)")
        else:
            skipped = [ln.split(":", 1)[0].strip() for ln in skipped_text.splitlines() if ln.strip()]
            for stage in skipped:
                if stage not in allowed:
                    differences.append(f"the run skipped {stage}, which the row says is not skipped here "
                                  f"(may be skipped: {', '.join(sorted(allowed)) or 'none'})")
            lines.append(f"skipped by the last run: {', '.join(skipped) or 'none'}")

    cross = [r for r in rows if r["system"].startswith("Linux on")]
    if not cross:
        faults.append("the table has no row \"Linux on ...\" of the cross targets")
    else:
        named = names_in(cross[0]["system"])
        if sorted(named) != sorted(cross_names):
            faults.append(f"the cross targets' row names {', '.join(named)}; "
                          f"cmake/cross-targets.txt has {', '.join(cross_names)}")
    if not any(r["system"].startswith("Windows") for r in rows):
        faults.append("the table has no Windows row")
    if faults or (differences and strict):
        return 1, lines + [f"FAULT: {f}" for f in faults + differences]
    if differences:
        return SKIP, lines + [f"this machine is not its release as the table states it: {d}"
                              for d in differences] + \
            ["(a fault with GAME_CLIENT_ALL_STAGES=1, as on CI)"]
    return 0, lines


def cross_targets(path):
    out = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            out.append(line.split()[0])
    return out


def run(*cmd):
    """The command's stdout under LC_ALL=C, or None where it fails or is missing."""
    if not shutil.which(cmd[0]):
        return None
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=30,
                           env={**os.environ, "LC_ALL": "C"})
    except (OSError, subprocess.TimeoutExpired):
        return None
    return p.stdout.strip() if p.returncode == 0 and p.stdout.strip() else None


def this_machine(cxx_id, cxx_version, cmake_version, python):
    machine = {"CMake": cmake_version}
    machine["GCC"] = cxx_version if cxx_id == "GNU" else run("g++", "-dumpfullversion")
    machine["clang"] = cxx_version if cxx_id == "Clang" else run("clang", "-dumpversion")
    machine["GoogleTest"] = run("dpkg-query", "-W", "-f=${Version}", "libgtest-dev")
    ws = run(python, "-c", "import websockets; print(websockets.__version__)") if python else None
    machine["websockets"] = ws if ws and re.fullmatch(r"\d+(\.\d+)*", ws) else None
    wine = run("wine", "--version")  # "wine-8.0 (Debian 8.0~repack-4)"
    m = re.match(r"wine-(\d+(?:\.\d+)*)", wine or "")
    machine["wine"] = m.group(1) if m else None
    return machine


# The fixtures of --self-test: each fault of the table, and the table that holds.
FIXTURE_TABLE = """\
## Supported systems

| system | versions | tested | may be skipped |
|---|---|---|---|
| Debian 12 (bookworm), x86-64 | GCC 12, CMake 3.25, websockets 10.4, wine 8 | all | none |
| Debian testing (forky), x86-64 | none | all | `windows.wine_prefix`, `windows.tests` |
| Linux on `aarch64` (arm64), `armv7` (armhf) | - | under qemu | - |
| Windows, 64-bit | - | under wine | - |

## Porting
"""
BOOKWORM = 'ID=debian\nVERSION_ID="12"\nVERSION_CODENAME=bookworm\n'
FORKY = "ID=debian\nVERSION_CODENAME=forky\n"
MACHINE = {"GCC": "12.2.0", "CMake": "3.25.1", "websockets": "10.4", "wine": "8.0",
           "clang": "14.0.6", "GoogleTest": "1.12.1-0.2"}
CROSS = ["aarch64", "armv7"]
WINE_SKIPPED = "windows.wine_prefix: no installation candidate for wine\n" \
               "windows.tests: windows.wine_prefix is skipped\n"

# name, os-release, skipped.txt (None: no run yet), table, cross targets,
# machine, the exit status, a fault's words (None: no fault)
CASES = [
    ("holds on bookworm", BOOKWORM, "", FIXTURE_TABLE, CROSS, MACHINE, 0, None),
    ("holds before any run", BOOKWORM, None, FIXTURE_TABLE, CROSS, MACHINE, 0, None),
    ("holds on forky with wine skipped", FORKY, WINE_SKIPPED, FIXTURE_TABLE, CROSS, MACHINE, 0, None),
    ("no wine here: unchecked", BOOKWORM, "", FIXTURE_TABLE, CROSS, {**MACHINE, "wine": None}, 0, None),
    ("not Debian", "ID=ubuntu\nVERSION_ID=24.04\nVERSION_CODENAME=noble\n", "", FIXTURE_TABLE,
     CROSS, MACHINE, SKIP, "not Debian"),
    ("no row of this release", 'ID=debian\nVERSION_ID="13"\nVERSION_CODENAME=trixie\n', "",
     FIXTURE_TABLE, CROSS, MACHINE, 1, "lacks this machine's release, Debian trixie"),
    ("another compiler", BOOKWORM, "", FIXTURE_TABLE, CROSS, {**MACHINE, "GCC": "14.2.0"}, 1,
     "says GCC 12, this machine has 14.2.0"),
    ("another CMake minor", BOOKWORM, "", FIXTURE_TABLE, CROSS, {**MACHINE, "CMake": "3.26.0"}, 1,
     "says CMake 3.25"),
    ("another websockets", BOOKWORM, "", FIXTURE_TABLE, CROSS, {**MACHINE, "websockets": "15.0.1"},
     1, "says websockets 10.4"),
    ("another wine", BOOKWORM, "", FIXTURE_TABLE, CROSS, {**MACHINE, "wine": "10.0"}, 1,
     "says wine 8"),
    ("a version no check reads", BOOKWORM, "",
     FIXTURE_TABLE.replace("wine 8 |", "wine 8, qemu 7.2 |"), CROSS, MACHINE, 1,
     "'qemu 7.2' is no version this test can check"),
    ("testing states versions", FORKY, "", FIXTURE_TABLE.replace("| none | all |", "| GCC 12 | all |"),
     CROSS, MACHINE, 1, "row of Debian testing (forky) states versions"),
    ("a skip the stable row denies", BOOKWORM, WINE_SKIPPED, FIXTURE_TABLE, CROSS, MACHINE, 1,
     "the run skipped windows.wine_prefix"),
    ("a skip the testing row does not name", FORKY, "armel.configure: no installation candidate\n",
     FIXTURE_TABLE, CROSS, MACHINE, 1, "the run skipped armel.configure"),
    ("a cross target missing from the row", BOOKWORM, "", FIXTURE_TABLE, CROSS + ["s390x"],
     MACHINE, 1, "cmake/cross-targets.txt has aarch64, armv7, s390x"),
    ("a cross target the table lacks", BOOKWORM, "", FIXTURE_TABLE, ["aarch64"], MACHINE, 1,
     "the cross targets' row names aarch64, armv7"),
    ("no Windows row", BOOKWORM, "", FIXTURE_TABLE.replace("| Windows, 64-bit", "| Wine"),
     CROSS, MACHINE, 1, "no Windows row"),
    ("no table", BOOKWORM, "", "## Supported systems\n\nnone\n", CROSS, MACHINE, 1,
     "has no table"),
]
# The same machines off CI: a machine unlike its row is skipped, naming why;
# a fault of the table still fails.
LENIENT_CASES = [
    ("another CMake minor, off CI", BOOKWORM, "", FIXTURE_TABLE, CROSS,
     {**MACHINE, "CMake": "3.31.6"}, SKIP, "not its release as the table states it: the row says CMake 3.25"),
    ("no row of this release, off CI", 'ID=debian\nVERSION_ID="13"\nVERSION_CODENAME=trixie\n', "",
     FIXTURE_TABLE, CROSS, MACHINE, SKIP, "lacks this machine's release, Debian trixie"),
    ("a skip the stable row denies, off CI", BOOKWORM, WINE_SKIPPED, FIXTURE_TABLE, CROSS, MACHINE,
     SKIP, "the run skipped windows.wine_prefix"),
    ("a cross target missing from the row, off CI", BOOKWORM, "", FIXTURE_TABLE, CROSS + ["s390x"],
     {**MACHINE, "CMake": "3.31.6"}, 1, "cmake/cross-targets.txt has aarch64, armv7, s390x"),
    ("holds on bookworm, off CI", BOOKWORM, "", FIXTURE_TABLE, CROSS, MACHINE, 0, None),
]


def self_test():
    failed = 0
    cases = [(c, True) for c in CASES] + [(c, False) for c in LENIENT_CASES]
    for (name, release, skipped, table, cross, machine, status, words), strict in cases:
        got, lines = check(table, release, skipped, cross, machine, strict)
        text = "\n".join(lines)
        ok = got == status and (words is None or words in text) and \
            (status != 0 or "FAULT" not in text)
        print(f"{'ok' if ok else 'FAILED'}: {name}: exit {got}")
        if not ok:
            failed += 1
            print(f"  wanted exit {status}{f' and {words!r}' if words else ''}; got:\n  " +
                  text.replace("\n", "\n  "))
    print(f"{len(cases)} cases, {failed} failed")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    src = pathlib.Path(sys.argv[1])
    release = pathlib.Path("/etc/os-release")
    if not release.exists():
        print("no /etc/os-release: not a system the table describes")
        return SKIP
    skipped = src / "build-stages" / "skipped.txt"
    status, lines = check((src / "docs" / "building.md").read_text(encoding="utf-8"),
                          release.read_text(encoding="utf-8"),
                          skipped.read_text(encoding="utf-8") if skipped.exists() else None,
                          cross_targets(src / "cmake" / "cross-targets.txt"),
                          this_machine(*sys.argv[2:6]),
                          os.environ.get("GAME_CLIENT_ALL_STAGES") == "1")
    print("\n".join(lines))
    return status


if __name__ == "__main__":
    sys.exit(main())
