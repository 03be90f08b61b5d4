#!/usr/bin/env python3
"""Counts the results of one ctest run from its JUnit file (ctest --output-junit).

    ctest-counts.py JUNIT [--build DIR | --tests-json FILE]

The unit is one test: a QtTest program counts each function (each data row of
a data-driven one, and initTestCase and cleanupTestCase) as its "Totals:" line
reports them, passed, failed or skipped (QSKIP; a blacklisted function counts
as skipped). Any other program counts once. The rules:

- A QtTest program whose output starts a run ("Start testing of") but has no
  "Totals:" line failed, whatever its exit code: it counts what it reported
  and at least one failure (the functions that never ran, see below).
- A QtTest program lists its functions (`-functions`); every listed function
  that reported no result failed (it never ran), unless initTestCase skipped,
  which skips them all. The listing runs each program's own ctest command
  (with its emulator, e.g. Wine, its environment and working folder), read
  from `ctest --show-only=json-v1` in DIR, or from FILE.
- A test that ctest marks failed counts at least one failure even when its
  Totals line says none (a crash after the last function, a sanitizer report
  at exit).
- A test ctest did not run (its program or a required file missing, a
  fixture it needs failed, "Not Run") failed, unless it is a declared skip
  (SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION), which counts as skipped.
- A disabled test (DISABLED) counts as skipped, and its name is printed.
- A run that counts nothing at all failed.

Prints every test that did not pass and, last, "ctest: N passed, M failed,
K skipped". Exit code 0 when the file was read and its counts printed, 1
otherwise.
"""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

STARTED = re.compile(r"^\*+ Start testing of ", re.M)
TOTALS = re.compile(
    r"^Totals: (\d+) passed, (\d+) failed, (\d+) skipped, (\d+) blacklisted", re.M)
SKIP = re.compile(r"^SKIP   : (.*?)\r?$", re.M)
# Every line QtTest writes for the result of a function (or of one data row).
RESULT = re.compile(
    r"^(PASS|FAIL!|XFAIL|XPASS|SKIP|BPASS|BFAIL|BXPASS|BXFAIL)\s*: [\w:]*::(\w+)\(", re.M)
PASSED_RESULTS = ("PASS", "XFAIL", "BPASS", "BXFAIL")
FAILED_RESULTS = ("FAIL!", "XPASS")
SKIPPED_RESULTS = ("SKIP", "BFAIL", "BXPASS")
# ctest's reasons for a test it did not run that are declared skips.
DECLARED_SKIPS = ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION")
SPECIAL = ("initTestCase", "initTestCase_data", "cleanupTestCase", "init", "cleanup")


def read_tests(build=None, tests_json=None):
    """The ctest description of every test by name: command and properties."""
    try:
        if tests_json:
            with open(tests_json, encoding="utf-8") as file:
                data = json.load(file)
        elif build:
            data = json.loads(subprocess.run(
                ["ctest", "--test-dir", build, "--show-only=json-v1"],
                check=True, capture_output=True, text=True).stdout)
        else:
            return {}
    except (OSError, ValueError, subprocess.CalledProcessError) as exc:
        print(f"ctest-counts: cannot read the tests' commands: {exc}")
        return None
    tests = {}
    for test in data.get("tests", []):
        properties = {p.get("name"): p.get("value") for p in test.get("properties", [])}
        tests[test.get("name")] = {"command": test.get("command"), "properties": properties}
    return tests


def listed_functions(test):
    """The functions a QtTest program lists with -functions, or None with the reason."""
    if not test or not test.get("command"):
        return None, "no command to ask"
    properties = test["properties"]
    env = dict(os.environ)
    for setting in properties.get("ENVIRONMENT") or []:
        key, _, value = setting.partition("=")
        env[key] = value
    try:
        done = subprocess.run(test["command"] + ["-functions"], env=env,
                              cwd=properties.get("WORKING_DIRECTORY") or None,
                              capture_output=True, text=True, errors="replace", timeout=120)
    except (OSError, subprocess.TimeoutExpired) as exc:
        return None, str(exc)
    # Under Wine the list may come on either stream, with "\r\n". The exit
    # code is not looked at: a sanitizer's report at exit belongs to the run.
    names = re.findall(r"^(\w+)\(\)\s*$", done.stdout + "\n" + done.stderr, re.M)
    if not names:
        return None, f"exit {done.returncode}, {len(names)} names"
    return [n for n in names if n not in SPECIAL], None


def count_case(case, tests):
    """(passed, failed, skipped, notes) of one <testcase>."""
    name = case.get("name", "?")
    status = case.get("status", "")
    out = "".join(e.text or "" for e in case.iter("system-out"))
    skipped_element = case.find("skipped")
    why = skipped_element.get("message", "") if skipped_element is not None else ""
    if status == "disabled":
        return 0, 0, 1, [f"skipped (disabled): {name}"]
    if status == "notrun":
        if why.startswith(DECLARED_SKIPS):
            return 0, 0, 1, [f"skipped: {name} ({why})"]
        reason = why or "not run"
        detail = out.strip().splitlines()
        if detail:
            reason = detail[0] if detail[0].startswith(reason) else f"{reason}: {detail[0]}"
        return 0, 1, 0, [f"failed: {name}: did not run ({reason})"]
    ctest_failed = status != "run" or case.find("failure") is not None
    if not STARTED.search(out):
        # Not a QtTest program: counts once.
        if ctest_failed:
            return 0, 1, 0, [f"failed: {name} (1)"]
        return 1, 0, 0, []

    notes = []
    results = RESULT.findall(out)
    totals = TOTALS.findall(out)
    if totals:
        p, f, s, b = (sum(int(t[i]) for t in totals) for i in range(4))
        s += b
    else:
        p = sum(1 for kind, _ in results if kind in PASSED_RESULTS)
        f = sum(1 for kind, _ in results if kind in FAILED_RESULTS)
        s = sum(1 for kind, _ in results if kind in SKIPPED_RESULTS)
        notes.append(f"failed: {name}: its run started but has no Totals line")
    for reason in SKIP.findall(out):
        notes.append(f"skipped: {name}: {reason.strip()}")

    listed, trouble = listed_functions(tests.get(name)) if tests is not None else (None, None)
    if tests is not None and listed is None:
        # Unchecked is not passed: at least one failure.
        f = max(f, 1)
        notes.append(f"failed: {name}: cannot list its functions ({trouble})")
    elif listed is not None:
        reported = {function for _, function in results}
        missing = [function for function in listed if function not in reported]
        if missing:
            if ("SKIP", "initTestCase") in results:
                s += len(missing)
                notes.append(f"skipped: {name}: {len(missing)} functions, initTestCase skipped")
            else:
                f += len(missing)
                notes.append(f"failed: {name}: {len(missing)} of its {len(listed)} functions never ran: "
                             + ", ".join(missing))
    if (ctest_failed or not totals) and f == 0:
        f = 1
        if totals:
            notes.append(f"failed: {name}: ctest says it failed")
    if f and not any(note.startswith("failed:") for note in notes):
        notes.append(f"failed: {name} ({f})")
    return p, f, s, notes


def main(argv):
    args = argv[1:]
    build = tests_json = None
    if len(args) == 3 and args[1] == "--build":
        build = args[2]
    elif len(args) == 3 and args[1] == "--tests-json":
        tests_json = args[2]
    elif len(args) != 1:
        print(__doc__.strip().splitlines()[2].strip())
        return 1
    try:
        root = ET.parse(args[0]).getroot()
    except (OSError, ET.ParseError) as exc:
        print(f"ctest-counts: cannot read {args[0]}: {exc}")
        return 1
    tests = read_tests(build, tests_json) if build or tests_json else None
    if (build or tests_json) and tests is None:
        return 1
    passed = failed = skipped = 0
    for case in root.iter("testcase"):
        p, f, s, notes = count_case(case, tests)
        for note in notes:
            print(note)
        passed += p
        failed += f
        skipped += s
    if passed + failed + skipped == 0:
        print("failed: no test was counted")
        failed = 1
    print(f"ctest: {passed} passed, {failed} failed, {skipped} skipped")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
