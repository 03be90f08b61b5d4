#!/usr/bin/env python3
"""Self-test of scripts/ctest-counts.py on planted faults.

The fixtures in ctest-counts/ come from a scratch project of one QtTest
program (four functions, one of them data-driven with two rows) whose faults
are chosen per test, run by ctest 3.25: planted.junit.xml is its JUnit file,
planted.tests.json its `ctest --show-only=json-v1` with each command replaced
by one that prints the program's function list (plant_wine prints it on
stderr with "\\r\\n", as a program under Wine does, and its output has "\\r\\n"
too). empty.junit.xml is a run that found no tests.

Each row: a test of the fixture and what it must count as (passed, failed,
skipped). Prints "counting self-test: N passed, M failed"; exit code 1 when
a row fails.
"""
import contextlib
import importlib.util
import io
import os
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "ctest-counts")

module_info = importlib.util.spec_from_file_location("ctest_counts", os.path.join(HERE, "..", "ctest-counts.py"))
counts = importlib.util.module_from_spec(module_info)
module_info.loader.exec_module(counts)

# test name: (passed, failed, skipped), and why.
EXPECTED = {
    "ok": ((7, 0, 0), "a clean run: 4 functions, 2 rows, initTestCase and cleanupTestCase"),
    "plant_fail": ((6, 1, 0), "a QFAIL"),
    "plant_skip_one": ((6, 0, 1), "a QSKIP"),
    "plant_skip_all": ((0, 0, 5), "initTestCase skips: every listed function skipped"),
    "plant_exit_halfway": ((2, 3, 0), "exit(0) halfway: no Totals line, 3 functions never ran"),
    "plant_subset": ((4, 2, 0), "ran 2 of the 4 functions it lists"),
    "plant_timeout": ((1, 4, 0), "killed by ctest's time-out before its first function"),
    "plant_crash_at_exit": ((7, 1, 0), "Totals clean, then exit 1 (a sanitizer report at exit)"),
    "plant_wine": ((7, 0, 0), "a clean run under Wine: \\r\\n and the list on stderr"),
    "missing_program": ((0, 1, 0), "\"Unable to find executable\""),
    "missing_file": ((0, 1, 0), "\"Unable to find required file\""),
    "fixture_needs": ((0, 1, 0), "not run: the fixture it needs failed"),
    "fixture_setup": ((0, 1, 0), "a plain program that exits 1"),
    "disabled": ((0, 0, 1), "DISABLED"),
    "declared_skip": ((0, 0, 1), "SKIP_RETURN_CODE"),
    "declared_skip_re": ((0, 0, 1), "SKIP_REGULAR_EXPRESSION"),
    "plain_script": ((1, 0, 0), "a plain program that exits 0"),
}


def run_script(*args):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = counts.main(["ctest-counts.py", *args])
    return status, out.getvalue().splitlines()


def main():
    passed = failed = 0

    def check(ok, what):
        nonlocal passed, failed
        print(f"{'ok' if ok else 'FAILED'}: {what}")
        passed += ok
        failed += not ok

    junit = os.path.join(FIXTURES, "planted.junit.xml")
    tests = counts.read_tests(tests_json=os.path.join(FIXTURES, "planted.tests.json"))
    cases = {case.get("name"): case for case in ET.parse(junit).getroot().iter("testcase")}
    for name, (expected, why) in EXPECTED.items():
        got = counts.count_case(cases[name], tests)[:3] if name in cases else None
        check(got == expected, f"{name} ({why}): counted {got}, expected {expected}")
    check(set(cases) == set(EXPECTED), "every test of the fixture has a row")

    disabled_note = counts.count_case(cases["disabled"], tests)[3]
    check(disabled_note == ["skipped (disabled): disabled"], f"a disabled test is named: {disabled_note}")

    status, lines = run_script(junit, "--tests-json", os.path.join(FIXTURES, "planted.tests.json"))
    total = tuple(map(sum, zip(*(e for e, _ in EXPECTED.values()))))
    want = "ctest: {} passed, {} failed, {} skipped".format(*total)
    check(status == 0 and lines[-1:] == [want], f"the closing line: {lines[-1:]}, expected {want}")

    status, lines = run_script(os.path.join(FIXTURES, "empty.junit.xml"), "--tests-json",
                               os.path.join(FIXTURES, "planted.tests.json"))
    check(lines[-1:] == ["ctest: 0 passed, 1 failed, 0 skipped"], f"a run with no tests fails: {lines[-1:]}")

    status, lines = run_script(os.path.join(FIXTURES, "no-such.junit.xml"))
    check(status == 1, "a missing JUnit file is an error")

    print(f"counting self-test: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
