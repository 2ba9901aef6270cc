"""The portal service over loopback: accounts, the listing, sign-in, joins
and what it does with lines it cannot read."""

import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(HERE), "portal.py")
sys.path.insert(0, os.path.dirname(HERE))
import portal  # noqa: E402


class Line:
    """A line connection to the service."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.pending = b""

    def send(self, verb, *fields):
        self.socket.sendall(portal.format_line(verb, *fields).encode())

    def send_raw(self, raw):
        self.socket.sendall(raw)

    def read(self):
        """(verb, fields), or None at the end."""
        while b"\n" not in self.pending:
            chunk = self.socket.recv(4096)
            if not chunk:
                return None
            self.pending += chunk
        raw, self.pending = self.pending.split(b"\n", 1)
        return portal.parse_line(raw)

    def expect(self, verb):
        while True:
            line = self.read()
            if line is None:
                raise AssertionError("the connection ended before %s" % verb)
            if line[0] == verb:
                return line[1]

    def close(self):
        self.socket.close()


class PortalServiceTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.store = os.path.join(self.folder.name, "store.json")
        self.service = subprocess.Popen([sys.executable, SCRIPT, "serve", "--db", self.store],
                                        stdout=subprocess.PIPE, text=True)
        first = self.service.stdout.readline()
        self.assertTrue(first.startswith("port "), first)
        self.port = int(first.split()[1])
        self.lines = []

    def tearDown(self):
        for line in self.lines:
            line.close()
        self.service.kill()
        self.service.wait()
        self.service.stdout.close()
        self.folder.cleanup()

    def connect(self):
        line = Line(self.port)
        self.lines.append(line)
        return line

    def register(self, account="korvath-1", password="pw", address="?:20000", server_password=""):
        server = self.connect()
        server.send("CONNECT", account, password, "100", address, "Hill", "", server_password, 16,
                    "type=M/map=G/players=0/max=16/name=MN/teams=[]/details=[]")
        return server

    def add_user(self, user, password):
        subprocess.run([sys.executable, SCRIPT, "adduser", "--db", self.store, user, password], check=True)

    def test_an_account_is_made_at_the_first_connect_and_checked_after(self):
        server = self.register()
        self.assertEqual(server.read(), ("STATE", ["2", "0"]))
        self.assertEqual(server.read(), ("STATE", ["3", "0", "127.0.0.1:20000"]))
        with open(self.store, encoding="utf-8") as f:
            stored = f.read()
        self.assertNotIn('"pw"', stored)
        self.assertIn("korvath-1", json.loads(stored)["accounts"])
        again = self.register(password="other")
        self.assertEqual(again.read(), ("STATE", ["2", "0"]))
        self.assertEqual(again.read(), ("STATE", ["4", str(portal.ERROR_LOGIN)]))
        self.assertIsNone(again.read())
        for address in ("nowhere", "?:0", "?:99999"):
            bad = self.register(account="korvath-2", address=address)
            self.assertEqual(bad.expect("STATE"), ["2", "0"])
            self.assertEqual(bad.read(), ("STATE", ["4", str(portal.ERROR_PROTOCOL)]), address)

    def test_a_join_gives_the_player_the_cookie_only_when_the_server_allows_it(self):
        self.add_user("bob@realm", "bobpw")
        server = self.register(server_password="sesame")
        server.expect("STATE")
        self.assertEqual(server.expect("STATE")[0], "3")
        player = self.connect()
        player.send("JOIN", "127.0.0.1:20000")
        self.assertEqual(player.expect("ERROR"), ["sign in first"])
        for user, password in (("bob@realm", "nope"), ("bob", "bobpw"), ("carl@realm", "x")):
            player.send("SIGNIN", user, password)
            self.assertEqual(player.expect("ERROR"), ["sign-in failed"], user)
        player.send("SIGNIN", "BOB@realm", "bobpw")
        self.assertEqual(player.expect("SIGNEDIN"), ["BOB@realm"])
        player.send("LIST")
        self.assertEqual(player.expect("SERVER")[:4], ["127.0.0.1:20000", "Hill", "16", "1"])
        player.send("JOIN", "127.0.0.1:20000", "wrong")
        self.assertEqual(player.expect("REFUSED"), ["127.0.0.1:20000", "password"])
        player.send("JOIN", "127.0.0.1:20001", "sesame")
        self.assertEqual(player.expect("REFUSED"), ["127.0.0.1:20001", "unknown server"])
        cookies = []
        for allowed in ("0", "1"):
            player.send("JOIN", "127.0.0.1:20000", "sesame")
            user, cookie = server.expect("JOIN")
            self.assertEqual(user, "BOB@realm")
            self.assertEqual(len(cookie), 32)
            int(cookie, 16)
            cookies.append(cookie)
            server.send("JOINREPLY", user, "forged", "1")  # a cookie the service did not give: nothing
            server.send("JOINREPLY", user, cookie, allowed)
            if allowed == "1":
                self.assertEqual(player.expect("JOINED"), ["127.0.0.1:20000", cookie])
            else:
                self.assertEqual(player.expect("REFUSED"), ["127.0.0.1:20000", "server"])
        self.assertNotEqual(cookies[0], cookies[1])
        server.send("USERON", "BOB@realm")
        server.send("PING")
        server.expect("PONG")
        player.send("PRESENCE", "bob@realm")
        self.assertEqual(player.expect("PRESENT"), ["bob@realm", "127.0.0.1:20000"])
        server.send("LOGOFF")
        self.assertIsNone(server.read())
        player.send("LIST")
        self.assertEqual(player.read(), ("END", []))

    def test_bad_lines_are_answered_and_the_session_goes_on(self):
        line = self.connect()
        for raw in (b"\n", b"join\tx\n", b"\tx\n", b"JOIN\t%4\n", b"JOIN\t%zz\n", b"JOIN\ta\x01\n",
                    b"\xff\xfe\n", b"NOSUCHVERB\n", b"CONFIG\tonly\n", b"JOINREPLY\n"):
            line.send_raw(raw)
            line.send("PING")
            answer = line.read()
            if answer != ("PONG", []):
                self.assertEqual(answer[0], "ERROR", raw)
                self.assertEqual(line.read(), ("PONG", []), raw)
        line.send_raw(b"A" * (portal.MAX_LINE + 10))
        self.assertEqual(line.expect("ERROR"), ["line too long"])
        self.assertIsNone(line.read())

    def test_the_line_format_round_trips(self):
        fields = ["", "a b\tc\n%", "bob@realm", "x/y:z", "\u00e9"]
        verb, back = portal.parse_line(portal.format_line("JOIN", *fields).rstrip("\n").encode())
        self.assertEqual((verb, back), ("JOIN", fields))


if __name__ == "__main__":
    unittest.main()
