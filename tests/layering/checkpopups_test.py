#!/usr/bin/python3
"""scripts/check-popups fails on planted raw modal loops, naming each one.

popupfixture/ is a tiny client tree: client/live/planted.cpp runs menus,
dialogs, a drag, a dialog's own loop and Qt's static boxes raw (each line
marked "// raw"); client/live/clean.cpp goes through the runner, counts a
loop by hand and mentions loops only in comments and strings; the runner
itself and a test folder run raw loops that are allowed.
client/live/teardown.cpp tears down in handlers of a connection loss
(lines marked "// teardown") beside handlers that wait for the loops or
are slots of the connection manager's signals, and
client/widgets/connectionmanager.cpp keeps its teardown behind the loops.
The check exits with 1 and reports exactly the marked lines; without the
planted files it passes; a connection manager that tears down under a
running loop is reported. The listing of the places that run a loop names
the function around each, a namespace's own function as well as a member.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(SOURCE, "scripts", "check-popups")
FIXTURE = os.path.join(HERE, "popupfixture")
PLANTED = "client/live/planted.cpp"
TEARDOWN = "client/live/teardown.cpp"
MANAGER = "client/widgets/connectionmanager.cpp"


def run(root):
    done = subprocess.run([sys.executable, CHECK, "--root", root],
                          capture_output=True, text=True)
    return done.returncode, [l for l in done.stdout.splitlines() if l]


def main():
    failures = []
    with open(os.path.join(FIXTURE, PLANTED), encoding="utf-8") as f:
        expected = [f"{PLANTED}:{n}:" for n, line in enumerate(f, 1) if "// raw" in line]
    if len(expected) != 7:
        failures.append(f"the fixture should plant 7 raw loops, it plants {len(expected)}")

    with open(os.path.join(FIXTURE, TEARDOWN), encoding="utf-8") as f:
        teardowns = [f"{TEARDOWN}:{n}:" for n, line in enumerate(f, 1) if "// teardown" in line]
    if len(teardowns) != 4:
        failures.append(f"the fixture should plant 4 teardowns, it plants {len(teardowns)}")
    expected += teardowns

    listed = subprocess.run([sys.executable, CHECK, "--root", FIXTURE, "--list"],
                            capture_output=True, text=True)
    places = [l for l in listed.stdout.splitlines() if l]
    if listed.returncode != 0 or places != ["client/live/clean.cpp\tclean"]:
        failures.append(f"--list: exit status {listed.returncode}, listed:\n  "
                        + "\n  ".join(places) + "\nexpected client/live/clean.cpp\tclean")

    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "tree")
        shutil.copytree(FIXTURE, root)
        status, lines = run(root)
        if status != 1:
            failures.append(f"exit status {status} over the planted tree, expected 1")
        reported = [l.split(" ", 1)[0] for l in lines]
        if reported != expected:
            failures.append("reported:\n  " + "\n  ".join(lines)
                            + "\nexpected the lines:\n  " + "\n  ".join(expected))

        os.remove(os.path.join(root, PLANTED))
        os.remove(os.path.join(root, TEARDOWN))
        status, lines = run(root)
        if status != 0 or lines:
            failures.append(f"without the planted files: exit status {status}, "
                            "reported:\n  " + "\n  ".join(lines))

        # The manager's disconnect without its wait for the loops.
        path = os.path.join(root, MANAGER)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace("if (QPrompt::runningLoops() > 0) {", "if (false) {", 1))
        status, lines = run(root)
        if status != 1 or len(lines) != 1 or not lines[0].startswith(
                MANAGER + ": QConnectionManager::disconnect()"):
            failures.append(f"a manager that tears down under a loop: exit status {status}, "
                            "reported:\n  " + "\n  ".join(lines))

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
