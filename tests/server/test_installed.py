"""The installed ranking server: `cmake --install` into a temporary DESTDIR, then the installed
meridoka-server, run from there, finds its checker and the installed default data set by
itself (the checker reads that data set's digest, which is the build's), and its --help says
what it does."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from server_harness import BIN_DIR, clean_env  # noqa: E402

BUILD_DIR = os.path.dirname(os.path.abspath(BIN_DIR))
PREFIX = "/usr"


def started(program, data):
    """The data set lines the server says on stderr as it starts, and its own first line."""
    process = subprocess.Popen([program, "--listen", "127.0.0.1:0", "--data", data],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=clean_env())
    try:
        first = process.stdout.readline().decode()
    finally:
        process.terminate()
        _, errors = process.communicate(timeout=60)
    return first, errors.decode(errors="replace")


class InstalledServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="meridoka-server-install-")
        done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", PREFIX],
                              env={**os.environ, "DESTDIR": cls.root}, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("cmake --install failed: " + done.stdout + done.stderr)
        cls.installed = cls.root + PREFIX

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_the_installed_server_finds_its_checker_and_the_installed_data_set(self):
        server = os.path.join(self.installed, "bin", "meridoka-server")
        self.assertFalse(os.path.exists(os.path.join(self.installed, "bin", "meridoka-server-check")))
        self.assertTrue(os.access(os.path.join(self.installed, "libexec", "meridoka", "meridoka-server-check"),
                                  os.X_OK))
        data = tempfile.mkdtemp(prefix="meridoka-server-data-")
        self.addCleanup(shutil.rmtree, data, True)
        first, said = started(server, data)
        self.assertRegex(first, r"^meridoka-server: listening on http://127\.0\.0\.1:\d+/", said)
        found = re.search(r"data set default \((.*)\) (sha256:[0-9a-f]{64})", said)
        self.assertTrue(found, said)
        self.assertEqual(os.path.realpath(found.group(1)),
                         os.path.realpath(os.path.join(self.installed, "share", "meridoka")))
        _, built = started(os.path.join(BIN_DIR, "meridoka-server"), data)
        self.assertIn(found.group(2), built)

    def test_help_names_every_option_it_takes(self):
        done = subprocess.run([os.path.join(self.installed, "bin", "meridoka-server"), "--help"],
                              capture_output=True, text=True, env=clean_env())
        self.assertEqual(done.returncode, 0)
        options = set(re.findall(r"^  (--[a-z-]+)", done.stdout, flags=re.M))
        self.assertEqual(options, {"--listen", "--data", "--database", "--dataset", "--web", "--margin",
                                   "--ticket-days", "--rate", "--workers", "--max-minutes", "--trusted-proxy",
                                   "--per-address", "--log", "--version", "--help"})
        wrong = subprocess.run([os.path.join(self.installed, "bin", "meridoka-server"), "--nonsense", "1"],
                               capture_output=True, text=True, env=clean_env())
        self.assertEqual(wrong.returncode, 2)
        self.assertIn("unknown option --nonsense", wrong.stderr)


if __name__ == "__main__":
    unittest.main()
