"""The ranking server behind the nginx configuration it ships (dist/nginx/meridoka-server.conf):
a real nginx on loopback ends TLS with a certificate made here, and two players behind it keep
their own rate limits, whatever X-Forwarded-For they send themselves."""

import http.client
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from server_harness import Player, Server, make_data_set  # noqa: E402

SOURCE_DIR = os.environ.get("MERIDOKA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
SITE = os.path.join(SOURCE_DIR, "dist", "nginx", "meridoka-server.conf")
NGINX = shutil.which("nginx") or ("/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else None)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def replaced(text, old, new):
    assert old in text, "the shipped configuration has no %r" % old
    return text.replace(old, new)


@unittest.skipIf(NGINX is None or shutil.which("openssl") is None, "needs nginx and openssl")
class ProxyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="meridoka-nginx-")
        cls.quick = make_data_set(os.path.join(cls.dir, "quick"))
        cls.log = os.path.join(cls.dir, "server.log")
        cls.server = Server("--dataset", cls.quick, "--rate", "2", "--trusted-proxy", "127.0.0.1",
                            "--log", cls.log)
        cls.cert, key = os.path.join(cls.dir, "cert.pem"), os.path.join(cls.dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "1", "-subj", "/CN=ranking.example.org", "-addext",
                        "subjectAltName=DNS:ranking.example.org,IP:127.0.0.1", "-keyout", key, "-out", cls.cert],
                       check=True, capture_output=True, timeout=60)
        cls.https, cls.http = free_port(), free_port()
        with open(SITE) as f:
            site = f.read()
        site = replaced(site, "server 127.0.0.1:8090;", "server 127.0.0.1:%d;" % cls.server.port)
        site = replaced(site, "listen 80;", "listen 127.0.0.1:%d;" % cls.http)
        site = replaced(site, "listen 443 ssl http2;", "listen 127.0.0.1:%d ssl http2;" % cls.https)
        site = replaced(site, "/etc/letsencrypt/live/ranking.example.org/fullchain.pem", cls.cert)
        site = replaced(site, "/etc/letsencrypt/live/ranking.example.org/privkey.pem", key)
        site = "\n".join(line for line in site.splitlines() if "[::]" not in line)
        with open(os.path.join(cls.dir, "site.conf"), "w") as f:
            f.write(site)
        d = cls.dir
        with open(os.path.join(d, "nginx.conf"), "w") as f:
            f.write("daemon off;\nmaster_process off;\npid %s/nginx.pid;\nerror_log %s/error.log info;\n"
                    "events { worker_connections 256; }\n"
                    "http {\n  access_log %s/access.log;\n  client_body_temp_path %s/body;\n"
                    "  proxy_temp_path %s/proxy;\n  fastcgi_temp_path %s/fastcgi;\n  uwsgi_temp_path %s/uwsgi;\n"
                    "  scgi_temp_path %s/scgi;\n  include %s/site.conf;\n}\n" % ((d,) * 9))
        command = [NGINX, "-p", d, "-e", os.path.join(d, "error.log"), "-c", os.path.join(d, "nginx.conf")]
        checked = subprocess.run(command + ["-t"], capture_output=True, text=True, timeout=60)
        assert checked.returncode == 0, checked.stderr
        cls.nginx = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ends = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", cls.https), timeout=5).close()
                break
            except OSError:
                if time.monotonic() > ends or cls.nginx.poll() is not None:
                    raise
                time.sleep(0.05)
        cls.tls = ssl.create_default_context(cafile=cls.cert)

    @classmethod
    def tearDownClass(cls):
        cls.nginx.terminate()
        cls.nginx.wait(timeout=30)
        cls.server.stop()
        shutil.rmtree(cls.server.data, ignore_errors=True)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def request(self, player, method, path, body=None, headers=None):
        """(status, body) of one request over TLS from the player's own loopback address."""
        connection = http.client.HTTPSConnection("127.0.0.1", self.https, timeout=120, context=self.tls,
                                                 source_address=(player, 0))
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def test_two_players_behind_the_proxy_keep_their_own_rate_limits(self):
        first, second = "127.0.4.1", "127.0.4.2"
        said = [self.request(first, "POST", "/api/results", b"not a recording")[0] for _ in range(3)]
        self.assertEqual(said, [400, 400, 429])
        self.assertEqual(self.request(second, "POST", "/api/results", b"not a recording")[0], 400)
        # What a player says it forwards is not what the proxy passes on.
        spoofed = self.request(first, "POST", "/api/results", b"not a recording",
                               headers={"X-Forwarded-For": "127.0.4.9"})[0]
        self.assertEqual(spoofed, 429)
        def logged():
            # A line is written once its answer is sent: the last may come after the client read it.
            with open(self.log) as f:
                return re.findall(r"Z (127\.0\.4\.[12]) POST /api/results", f.read())

        ends = time.monotonic() + 30
        while len(logged()) < 5 and time.monotonic() < ends:
            time.sleep(0.05)
        self.assertEqual(logged(), [first, first, first, second, first])

    def test_a_game_is_ranked_through_tls_and_plain_http_is_sent_there(self):
        player = Player(self.quick)
        self.addCleanup(player.close)
        status, body = self.request("127.0.4.3", "POST", "/api/results", player.play("TLS"))
        self.assertEqual(status, 201, body)
        status, body = self.request("127.0.4.3", "GET", "/api/rankings/quick")
        self.assertEqual(status, 200)
        self.assertIn(b'"name":"TLS"', body)
        plain = http.client.HTTPConnection("127.0.0.1", self.http, timeout=30)
        plain.request("GET", "/api/rankings")
        moved = plain.getresponse()
        self.assertEqual(moved.status, 301)
        self.assertTrue(moved.getheader("Location").startswith("https://"))
        plain.close()

    def test_metrics_are_for_the_operators_machine_only(self):
        self.assertEqual(self.request("127.0.4.4", "GET", "/metrics")[0], 403)
        self.assertEqual(self.request("127.0.0.1", "GET", "/metrics")[0], 200)


if __name__ == "__main__":
    unittest.main()
