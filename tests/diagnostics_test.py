#!/usr/bin/env python3
"""The man page's DIAGNOSTICS lists every form of the fatal line, and no other.
    diagnostics_test.py SOURCE_DIR

FORMS below is every form the client can write, each with the literals of
client/ that make it. The test checks three things: each form is a tag of
DIAGNOSTICS, and each tag is a form; each literal is still in client/; and each
literal at a place in client/ where an error text is made (ERROR_SITES) is one
of FORMS' literals or a part of a reason (REASON_PARTS). A new error text at
such a place fails the test until it is listed here and in the man page."""
import pathlib
import re
import sys

# Stands for the part of a form that varies: the system's text, a count.
REASON = "<reason>"

FORMS = {
    "resolve localhost: <reason>": ['"resolve "'],
    "start Winsock: <reason>": ['"start Winsock"'],
    "connect localhost:40000: <reason>": ['"connect "'],
    "write handshake request: <reason>": ['"write handshake request"'],
    "read handshake answer: <reason>": ['"read handshake answer"', '": timed out after "'],
    "read handshake answer: unexpected end of stream": [
        '"read handshake answer: unexpected end of stream"'
    ],
    "read handshake answer: malformed status line": [
        '"read handshake answer: malformed status line"'
    ],
    "read handshake answer: malformed header line": [
        '"read handshake answer: malformed header line"'
    ],
    "read handshake answer: header too large": ['"read handshake answer: header too large"'],
    "websocket: bad handshake": ['"websocket: bad handshake"'],
    "websocket: invalid compression negotiation": ['"websocket: invalid compression negotiation"'],
    "read random source: <reason>": ['"read random source: "'],
    "login: read random source: <reason>": ['"login: "', '"read random source: "'],
    "handshake key: <reason>": ['"handshake key: "'],
    "handshake accept value: <reason>": ['"handshake accept value: "'],
    "login: write message: <reason>": ['"login: "', '"write message"'],
    "login: finish sending: <reason>": ['"login: "', '"finish sending"'],
    "out of memory": ['"out of memory"'],
    "internal error: <reason>": [
        '"internal error: "',
        '"internal error: system error "',
        '"internal error: future error "',
        '"bad cast"',
        '"bad typeid"',
        '"bad exception"',
        '"bad function call"',
        '"the value of a failed Result"',
        '"the error of a successful Result"',
    ],
}

# Literals at error sites that are only ever inside another form's reason (the
# Windows digest's failures, in "handshake key: " and "handshake accept value:
# "), or that join a step to its reason.
REASON_PARTS = {'"SHA-1: "', '"base64: CryptBinaryToStringA: "', '": "'}

CHAR = r'(?:[^"\\\n]|\\.)'
LITERAL = rf'"{CHAR}*"'
# Where client/ makes an error text, each pattern's group 1 the literal that
# begins it (the step's name, or the whole text).
ERROR_SITES = [
    rf"Error\{{[^;{{}}]*?({LITERAL})",
    rf"systemError\(\s*({LITERAL})",
    rf"\b(?:fatal|internalError)\(\s*({LITERAL})",
    rf"FatalText\(\)\s*<<\s*({LITERAL})",
    rf"StepName\s+\w+\s*\{{\s*({LITERAL})",
    rf"\b(?:writeAll|readSome|finishSending)\([^;]*?({LITERAL})\s*\)",
    rf'constexpr\s+std::string_view\s+k\w+\s*=\s*("{CHAR}*: {CHAR}*")',  # "step: why"
]


def without_comments(text):
    """C++ source with // and /* */ comments blanked; string and character
    literals ('"' too) kept as they are."""
    kept = rf"({LITERAL}|'(?:[^'\\\n]|\\.)')"
    return re.sub(rf"{kept}|//[^\n]*|/\*.*?\*/", lambda m: m.group(1) or " ", text, flags=re.S)


def man_forms(page):
    """The tags of the DIAGNOSTICS section: .B "text" as text, .BI "text" word
    as text then REASON."""
    section = re.search(r"^\.SH DIAGNOSTICS\n(.*?)^\.SH ", page, re.S | re.M).group(1)
    forms = set()
    lines = section.splitlines()
    for before, line in zip(lines, lines[1:]):
        if before not in (".TP", ".TQ"):
            continue
        m = re.fullmatch(r'\.(B|BI) "([^"]*)"(?: (\w+))?', line)
        if not m:
            raise SystemExit(f"man page: a tag this test cannot read: {line}")
        text = m.group(2).replace("\\-", "-").replace("\\&", "")
        forms.add(text + (REASON if m.group(1) == "BI" and m.group(3) else ""))
    return forms


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    sources = sorted((root / "client").glob("*.[ch]pp"))
    code = {p.name: without_comments(p.read_text(encoding="utf-8")) for p in sources}
    listed = man_forms((root / "man" / "game-client.1.in").read_text(encoding="utf-8"))
    problems = []
    for form in sorted(set(FORMS) - listed):
        problems.append(f"the client writes '{form}', which DIAGNOSTICS does not list")
    for form in sorted(listed - set(FORMS)):
        problems.append(f"DIAGNOSTICS lists '{form}', which this test does not know of")
    known = {lit for lits in FORMS.values() for lit in lits}
    for lit in sorted(known):
        if not any(lit in text for text in code.values()):
            problems.append(f"{lit} is no longer in client/: correct FORMS")
    sites = 0
    for name, text in code.items():
        for pattern in ERROR_SITES:
            for m in re.finditer(pattern, text):
                sites += 1
                lit = m.group(1)
                if lit not in known and lit not in REASON_PARTS:
                    problems.append(f"client/{name}: error text {lit} is not in FORMS")
    for p in problems:
        print(p)
    print(f"{len(listed)} forms in DIAGNOSTICS, {sites} error sites read, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
