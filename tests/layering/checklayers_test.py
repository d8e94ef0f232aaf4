#!/usr/bin/python3
"""Both layer checks fail on planted upward dependencies, naming each one.

- scripts/check-layers over fixture/, a tiny tree with planted includes of a
  higher, a side-by-side and another branch's layer, of test code from
  library code, of another folder's tests/ from test code and of the windows
  from a plug-in (its tests may include them): exit status 1 and exactly the expected lines, the allowed
  includes of the same files not reported;
- the configure step over cmakefixture/, whose links break the levels (of
  libraries and of loadable plug-ins, and a plug-in linking the windows) and which holds a module made without
  tolmarc_add_plugin, and whose sources include headers of libraries they do
  not link (directly, or through a library that links it PRIVATE), while a
  module that speaks through the abstract interfaces only includes those: it
  fails and names each offending link, include and that module, and none of
  the allowed ones.
"""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

EXPECTED_INCLUDES = [
    "newlayer/CMakeLists.txt: the folder is in no layer of scripts/check-layers",
    'core/thing.cpp:2: #include "framework/cmd.h": core may not include framework: '
    "framework (level 20) is above core (level 10)",
    'core/thing.cpp:4: #include "tests/support/waitfor.h": core may not include '
    "tests/support (test support of core): library code never includes test code",
    'framework/cmd.cpp:2: #include "media/frame.h": framework may not include media: '
    "media and framework sit side by side (level 20)",
    'framework/tests/cmd_test.cpp:1: #include "tests/support/media/fakeframe.h": '
    "framework tests may not include tests/support/media (test support of media): "
    "media and framework sit side by side (level 20)",
    'messages/a_messages/a.cpp:2: #include "media/frame.h": messages/a_messages may not '
    "include media: the media and messages branches sit side by side",
    'messages/a_messages/a.cpp:3: #include "messages/b_messages/b.h": messages/a_messages '
    "may not include messages/b_messages: messages/b_messages and messages/a_messages "
    "sit side by side (level 30)",
    'scheduler/job.cpp:1: #include "framework/tests/cmdsupport.h": scheduler may not '
    "include framework tests: library code never includes test code",
    'scheduler/tests/job_test.cpp:1: #include "framework/tests/cmdsupport.h": scheduler '
    "tests may not include framework tests: test code includes only its own folder's "
    "tests and tests/support: a fixture that several folders use lives in "
    "tests/support/<folder>/",
    'client/live/tree.cpp:2: #include "client/plugins/alpha/alpha.h": client/live may not '
    "include client/plugins/alpha: client/plugins/alpha (level 55) is above client/live "
    "(level 54)",
    'client/plugins/beta/beta.cpp:3: #include "client/plugins/alpha/alpha.h": '
    "client/plugins/beta may not include client/plugins/alpha: client/plugins/alpha and "
    "client/plugins/beta sit side by side (level 55)",
    'client/plugins/beta/beta.cpp:4: #include "client/window/kiv.h": client/plugins/beta '
    "may not include client/window: a plug-in reaches the windows only through "
    "client/shell and client/widgets",
    'tests/support/waitfor.h:3: #include "framework/cmd.h": tests/support (test support '
    "of core) may not include framework: framework (level 20) is above core (level 10)",
    'tests/support/media/fakeframe.h:3: #include "media/tests/framecheck.h": '
    "tests/support/media (test support of media) may not include media tests: test code "
    "includes only its own folder's tests and tests/support: a fixture that several "
    "folders use lives in tests/support/<folder>/",
]

EXPECTED_LINKS = [
    "tolmarc_core (library of level core = 10) links tolmarc_testsupport "
    "(support of level core = 10): a library never links test code",
    "tolmarc_framework (library of level framework = 20) links tolmarc_scheduler "
    "(library of level scheduler = 40): it is a higher layer",
    "tolmarc_media (library of level media = 20, branch media) links tolmarc_framework "
    "(library of level framework = 20): layers of one level sit side by side",
    "tolmarc_a_messages (library of level messages = 30, branch messages) links "
    "tolmarc_media (library of level media = 20, branch media): the media branch and "
    "the messages branch sit side by side",
    "tolmarc_client_window (library of level client_window = 52, branch client) links "
    "tolmarc_server_base (library of level server_base = 50, branch server): the server branch "
    "and the client branch sit side by side",
    "tolmarc_client_window links tolmarc_nolevel, which declares no level",
    "tolmarc_client_plugins_beta (library of level client_plugins = 55, branch client) links "
    "tolmarc_client_plugins_alpha (library of level client_plugins = 55, branch client): "
    "layers of one level sit side by side",
    "tolmarc_client_plugins_beta (library of level client_plugins = 55, branch client) links "
    "tolmarc_client_window (library of level client_window = 52, branch client): "
    "level client_window is closed to level client_plugins (TOLMARC_CLOSED_LEVELS)",
    "tolmarc_client_live (library of level client_live = 54, branch client) links "
    "tolmarc_client_plugins_alpha (library of level client_plugins = 55, branch client): "
    "it is a higher layer",
    "tolmarc_liveplugin (plugin of level client_live = 54, branch client) links "
    "tolmarc_client_plugins_alpha (library of level client_plugins = 55, branch client): "
    "it is a higher layer",
    "tolmarc_liveplugin (plugin of level client_live = 54, branch client) links "
    "tolmarc_testsupport (support of level core = 10): a plugin never links test code",
    "tolmarc_client_widgets includes records/records.h of tolmarc_a_messages "
    "(widgets/persons.h) but does not link tolmarc_a_messages",
    "tolmarc_client_program includes window/kiv.h of tolmarc_client_window "
    "(program/main.cpp) but does not link tolmarc_client_window",
    "tolmarc_codecplugin includes core/thing.h of tolmarc_core (codec/codec.cpp) but does "
    "not link tolmarc_core",
    "tolmarc_bareplugin is a loadable module that tolmarc_add_plugin did not declare: "
    "its links escape this check",
]


def fail(text, output):
    print("FAIL: " + text)
    print("---- output ----")
    print(output)
    return 1


def check_includes():
    run = subprocess.run(
        [sys.executable, os.path.join(SOURCE, "scripts", "check-layers"),
         "--root", os.path.join(HERE, "fixture")],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = run.stdout.splitlines()
    if run.returncode != 1:
        return fail("check-layers exited with %d, not 1" % run.returncode, run.stdout)
    expected = EXPECTED_INCLUDES + ["%d layer problem(s)" % len(EXPECTED_INCLUDES)]
    if lines != expected:
        missing = [e for e in expected if e not in lines]
        extra = [l for l in lines if l not in expected]
        return fail("include report differs; missing %r, unexpected %r" % (missing, extra),
                    run.stdout)
    print("check-layers names every planted include and nothing else")
    return 0


def check_links(cmake, work):
    shutil.rmtree(work, ignore_errors=True)
    run = subprocess.run(
        [cmake, "-S", os.path.join(HERE, "cmakefixture"), "-B", work,
         "-DTOLMARC_SOURCE_DIR=" + SOURCE],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode == 0:
        return fail("the configure step passed over the planted links", run.stdout)
    if "Layer check failed" not in run.stdout:
        return fail("the configure step failed for another reason", run.stdout)
    reported = [l.strip() for l in run.stdout.splitlines() if l.startswith("    tolmarc_")]
    if reported != EXPECTED_LINKS:
        missing = [e for e in EXPECTED_LINKS if e not in reported]
        extra = [l for l in reported if l not in EXPECTED_LINKS]
        return fail("link report differs; missing %r, unexpected %r" % (missing, extra),
                    run.stdout)
    print("the configure step names every planted link and nothing else")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--work", required=True, help="scratch build folder")
    args = parser.parse_args()
    return check_includes() | check_links(args.cmake, args.work)


if __name__ == "__main__":
    sys.exit(main())
