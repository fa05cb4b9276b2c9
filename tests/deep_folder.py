"""The tests from a folder 200 characters deep, as from a clone in a deep folder: the built
programs, the data set and the unit tests are copied into such a folder, laid out as in a clone
(ROOT/build/bin, ROOT/build/tests, ROOT/tests/e2e, ROOT/data), and the unit tests and a few
end-to-end tests run once more from there. A test or a program that puts a whole path into one
of the game's fixed-size file name settings finds it cut short there and fails.

usage: deep_folder.py BUILD_DIR SOURCE_DIR"""

import os
import shutil
import subprocess
import sys

DEPTH = 200  # characters in the copy's own folder, as in a clone's
# The end-to-end tests that start the programs from the copy: start-up and the data files,
# the settings, a whole game, the score merger, and replaying and verifying recordings.
E2E_TESTS = ["test_startup", "test_loaders", "test_config", "test_game", "test_scorecmp",
             "test_replay", "test_verify_bounds"]
# Of the window's unit tests, the one that plays a game with the data set.
SDL_FILTER = "PadGame.*"


def deep_folder(base):
    """A folder under base whose absolute path is DEPTH characters long (a character longer when
    only one is left to fill, longer still when base already is), of folders of at most 50."""
    path = os.path.join(os.path.abspath(base), "deep")
    while len(path) < DEPTH:
        room = DEPTH - len(path) - 1  # after the "/"
        # Never leave a single character to fill: it would need a folder of its own.
        length = room if room <= 50 else min(50, room - 2)
        path = os.path.join(path, "d" * max(length, 1))
    return path


def run(what, command, cwd, env):
    print("deep_folder: " + what, flush=True)
    done = subprocess.run(command, cwd=cwd, env=env)
    if done.returncode != 0:
        print("deep_folder: %s failed (status %d)" % (what, done.returncode), flush=True)
    return done.returncode == 0


def main():
    build, source = (os.path.abspath(p) for p in sys.argv[1:3])
    root = deep_folder(build)
    assert len(root) >= DEPTH, root
    shutil.rmtree(os.path.join(build, "deep"), ignore_errors=True)
    shutil.copytree(os.path.join(build, "bin"), os.path.join(root, "build", "bin"), symlinks=True)
    os.makedirs(os.path.join(root, "build", "tests"))
    for name in ("unit_tests", "sdl_unit_tests"):
        if os.path.exists(os.path.join(build, "tests", name)):
            shutil.copy2(os.path.join(build, "tests", name), os.path.join(root, "build", "tests"))
    for part in ("tests/e2e", "tests/expected", "data"):
        shutil.copytree(os.path.join(source, part), os.path.join(root, part),
                        ignore=shutil.ignore_patterns("__pycache__"))
    print("deep_folder: the copy is in %s (%d characters)" % (root, len(root)), flush=True)

    bin_dir = os.path.join(root, "build", "bin")
    tests_dir = os.path.join(root, "build", "tests")
    env = {k: v for k, v in os.environ.items() if k != "MERIDOKA"}
    env.update({"MERIDOKA": "", "MERIDOKA_BIN_DIR": bin_dir, "MERIDOKA_SOURCE_DIR": root,
                "MERIDOKA_SANITIZED": "0"})
    ok = run("the unit tests", [os.path.join(tests_dir, "unit_tests"), "--gtest_brief=1"],
             tests_dir, env)
    if os.path.exists(os.path.join(tests_dir, "sdl_unit_tests")):
        ok &= run("the window's game from the pad",
                  [os.path.join(tests_dir, "sdl_unit_tests"), "--gtest_brief=1",
                   "--gtest_filter=" + SDL_FILTER], tests_dir, env)
    for name in E2E_TESTS:
        ok &= run("e2e." + name, [sys.executable, os.path.join(root, "tests", "e2e", name + ".py")],
                  root, env)
    if ok:
        shutil.rmtree(os.path.join(build, "deep"), ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
