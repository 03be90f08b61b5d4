#!/usr/bin/env python3
"""Counts the results of one ctest run from its JUnit file (ctest --output-junit).

A QtTest program counts each of its test functions, from the "Totals:" line of
its output: passed, failed and skipped (QSKIP) as QtTest reports them, with a
blacklisted function as skipped. Any other test counts once. A test that ctest
marks failed counts at least one failure even when its Totals line says none
(a crash after the last function, a sanitizer report at exit); a test that did
not run (missing program) counts as one failure.

Prints the tests that did not pass and, last, "ctest: N passed, M failed,
K skipped". Exit code 0 when the file was read, 1 otherwise.
"""
import re
import sys
import xml.etree.ElementTree as ET

TOTALS = re.compile(
    r"^Totals: (\d+) passed, (\d+) failed, (\d+) skipped, (\d+) blacklisted", re.M)
SKIP = re.compile(r"^SKIP   : (.*)$", re.M)


def main(path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as exc:
        print(f"ctest-counts: cannot read {path}: {exc}")
        return 1
    passed = failed = skipped = 0
    for case in root.iter("testcase"):
        name = case.get("name", "?")
        status = case.get("status", "")
        out = "".join(e.text or "" for e in case.iter("system-out"))
        ctest_failed = status != "run" or case.find("failure") is not None
        if status in ("notrun", "disabled") and case.find("skipped") is not None \
                and "Required files" not in out:
            # Skipped by ctest itself (SKIP_RETURN_CODE, DISABLED).
            skipped += 1
            print(f"skipped: {name}")
            continue
        totals = TOTALS.findall(out)
        if totals:
            p, f, s, b = (sum(int(t[i]) for t in totals) for i in range(4))
            if ctest_failed and f == 0:
                f = 1
            for reason in SKIP.findall(out):
                print(f"skipped: {name}: {reason.strip()}")
        else:
            p, f, s, b = (0, 1, 0, 0) if ctest_failed else (1, 0, 0, 0)
        if f:
            print(f"failed: {name} ({f})")
        passed += p
        failed += f
        skipped += s + b
    print(f"ctest: {passed} passed, {failed} failed, {skipped} skipped")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
