"""The ranking server's Debian package, made by cpack beside the game's: what it holds, what it
depends on, lintian finds nothing to say, and the server unpacked from it starts with its service
unit's own command line as an unprivileged user without new privileges (as systemd would run it),
ranks a game, and a stop (the unit's SIGTERM) exits 0 with the result kept."""

import http.client
import os
import re
import shlex
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from server_harness import BIN_DIR, SANITIZED, Player, make_data_set  # noqa: E402

BUILD_DIR = os.path.dirname(os.path.abspath(BIN_DIR))


def built_with_clang():
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        return any(line.startswith("CMAKE_CXX_COMPILER:") and "clang" in line for line in f)


def unit_command(unit_text):
    """The unit's ExecStart, its options from the environment file left empty."""
    line = next(l for l in unit_text.splitlines() if l.startswith("ExecStart="))
    return [word for word in shlex.split(line[len("ExecStart="):]) if word != "$MERIDOKA_SERVER_OPTIONS"]


@unittest.skipIf(SANITIZED, "the package is made from the plain build")
@unittest.skipIf(shutil.which("cpack") is None or shutil.which("dpkg-shlibdeps") is None,
                 "needs cpack and dpkg-shlibdeps (dpkg-dev)")
class ServerPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="meridoka-server-deb-")
        os.chmod(cls.out, 0o755)
        done = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
                               "-B", cls.out], capture_output=True, text=True, cwd=cls.out)
        assert done.returncode == 0, done.stdout + done.stderr
        names = os.listdir(cls.out)
        (cls.server_deb,) = [os.path.join(cls.out, n) for n in names if n.startswith("meridoka-server_")]
        (cls.game_deb,) = [os.path.join(cls.out, n) for n in names if n.startswith("meridoka_")]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_the_server_has_a_package_of_its_own(self):
        files = subprocess.run(["dpkg-deb", "-c", self.server_deb], capture_output=True, text=True).stdout
        for path in ("./usr/games/meridoka-server", "./usr/libexec/meridoka/meridoka-server-check",
                     "./usr/share/man/man6/meridoka-server.6.gz",
                     "./usr/lib/systemd/system/meridoka-server.service",
                     "./usr/share/doc/meridoka-server/examples/nginx-meridoka-server.conf",
                     "./usr/share/doc/meridoka-server/copyright"):
            self.assertIn(path, files)
        game = subprocess.run(["dpkg-deb", "-c", self.game_deb], capture_output=True, text=True).stdout
        self.assertNotIn("meridoka-server", game)
        fields = subprocess.run(["dpkg-deb", "-f", self.server_deb, "Depends", "Section"], capture_output=True,
                                text=True).stdout
        for needed in ("meridoka (= ", "libsqlite3-0", "libpq5", "Section: games"):
            self.assertIn(needed, fields)
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        done = subprocess.run(["lintian", "--display-info", "--pedantic", self.server_deb], capture_output=True,
                              text=True)
        tags = [line for line in done.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")]
        if built_with_clang():
            # Clang keeps HTTP's "need more" (a parser's message) as "need mor" and a last
            # byte, which lintian takes for a misspelling; the package is built with g++.
            tags = [t for t in tags if "spelling-error-in-binary mor more" not in t]
        self.assertEqual(tags, [], done.stdout)

    @unittest.skipIf(os.getuid() != 0 or shutil.which("setpriv") is None, "needs root and setpriv")
    def test_the_unpacked_server_runs_as_its_unit_says_and_stops_without_loss(self):
        root = tempfile.mkdtemp(prefix="meridoka-server-root-")
        self.addCleanup(shutil.rmtree, root, True)
        os.chmod(root, 0o755)
        for deb in (self.game_deb, self.server_deb):
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        with open(os.path.join(root, "usr/lib/systemd/system/meridoka-server.service")) as f:
            unit = f.read()
        for line in ("DynamicUser=yes", "ProtectSystem=strict", "PrivateTmp=yes", "NoNewPrivileges=yes",
                     "StateDirectory=meridoka-server", "KillSignal=SIGTERM"):
            self.assertIn("\n" + line + "\n", unit)
        command = unit_command(unit)
        self.assertEqual(command[0], "/usr/games/meridoka-server")
        # The unit's own folders, under the unpacked root; a free port for its 8090.
        state = os.path.join(root, "var/lib/meridoka-server")
        os.makedirs(state)
        os.chown(state, 65534, 65534)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        command = [root + command[0]] + [
            {"/var/lib/meridoka-server": state, "127.0.0.1:8090": "127.0.0.1:%d" % port}.get(w, w)
            for w in command[1:]]
        quick = make_data_set(os.path.join(root, "quick"))
        os.chmod(quick, 0o755)
        scratch = os.path.join(root, "tmp")
        os.makedirs(scratch)
        os.chmod(scratch, 0o1777)
        server = subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   "--no-new-privs", *command, "--dataset", quick],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env={"PATH": "/usr/bin:/bin", "TMPDIR": scratch})
        self.addCleanup(lambda: server.poll() is None and server.kill())
        first = server.stdout.readline().decode()
        self.assertIn("listening on http://127.0.0.1:%d/" % port, first)
        player = Player(quick)
        self.addCleanup(player.close)
        game = player.play("PKG")
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        connection.request("POST", "/api/results", body=game)
        self.assertEqual(connection.getresponse().status, 201)
        connection.close()
        server.terminate()
        _, said = server.communicate(timeout=60)
        self.assertEqual(server.returncode, 0, said)
        owner = os.stat(os.path.join(state, "meridoka-server.sqlite")).st_uid
        self.assertEqual(owner, 65534)
        db = sqlite3.connect(os.path.join(state, "meridoka-server.sqlite"))
        self.assertEqual(db.execute("SELECT name FROM results").fetchall(), [("PKG",)])
        db.close()
        self.assertRegex(said.decode(), r"(?m)^meridoka-server: data set default \(%s" %
                         re.escape(os.path.join(root, "usr/share/meridoka")))


if __name__ == "__main__":
    unittest.main()
