#!/usr/bin/env python3
"""The portal service: dedicated servers register with it, players sign in,
list the servers and ask to join one.

One line per message, in both directions: a verb and tab-separated fields,
each percent-encoded, at most 8 KiB with its line feed. Over TLS when given a
certificate and key; without them it serves only the loopback address.

Servers:  CONNECT id password version address name description password
          participants status; CONFIG name description password participants;
          STATUS text; USERON user; USEROFF user; JOINREPLY user cookie 0|1;
          PING; LOGOFF.
          It answers STATE 2 0, then STATE 3 0 address (the address it sees)
          or STATE 4 code; JOIN user cookie; PONG; ERROR text.
Players:  SIGNIN name@realm password; LIST; JOIN address [password];
          PRESENCE name@realm. It prints "port N" once it listens.
          It answers SIGNEDIN user; SERVER address name participants
          haspassword status ... END; JOINED address cookie;
          REFUSED address why; PRESENT user address; ABSENT user; ERROR text.

A server account is made at its first CONNECT; player users are added with
the command "adduser". Passwords are kept as scrypt hashes.

  portal.py serve --db FILE [--host 127.0.0.1] [--port 0] [--cert C --key K]
  portal.py adduser --db FILE name@realm password
"""

import argparse
import hashlib
import hmac
import ipaddress
import json
import os
import secrets
import socket
import ssl
import sys
import threading

MAX_LINE = 8192
PLAIN = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._~@:/-")
ERROR_LOGIN = 3
ERROR_PROTOCOL = 5


def encode_field(text):
    out = []
    for byte in text.encode("utf-8", "surrogateescape"):
        out.append(chr(byte) if byte in PLAIN else "%%%02X" % byte)
    return "".join(out)


def decode_field(text):
    """The field's text, or None on a bad escape or a control byte."""
    raw = text.encode("latin-1", "replace") if not isinstance(text, bytes) else text
    out = bytearray()
    i = 0
    while i < len(raw):
        byte = raw[i]
        if byte == 0x25:  # '%'
            pair = raw[i + 1:i + 3]
            if len(pair) != 2 or not all(c in b"0123456789abcdefABCDEF" for c in pair):
                return None
            out.append(int(pair, 16))
            i += 3
            continue
        if byte < 0x20 or byte == 0x7F:
            return None
        out.append(byte)
        i += 1
    return out.decode("utf-8", "surrogateescape")


def parse_line(raw):
    """(verb, fields) of a line of bytes without its line feed, or None."""
    if not raw or len(raw) > MAX_LINE:
        return None
    pieces = raw.split(b"\t")
    verb = pieces[0]
    if not verb or not all(0x41 <= c <= 0x5A for c in verb):
        return None
    fields = []
    for piece in pieces[1:]:
        field = decode_field(piece)
        if field is None:
            return None
        fields.append(field)
    return verb.decode("ascii"), fields


def format_line(verb, *fields):
    return "\t".join([verb] + [encode_field(str(f)) for f in fields]) + "\n"


def make_hash(password):
    salt = secrets.token_bytes(16)
    digest = hashlib.scrypt(password.encode("utf-8", "surrogateescape"), salt=salt, n=2**14, r=8, p=1)
    return {"salt": salt.hex(), "hash": digest.hex()}


def check_hash(entry, password):
    try:
        salt = bytes.fromhex(entry["salt"])
        expected = bytes.fromhex(entry["hash"])
    except (KeyError, ValueError, TypeError):
        return False
    digest = hashlib.scrypt(password.encode("utf-8", "surrogateescape"), salt=salt, n=2**14, r=8, p=1)
    return hmac.compare_digest(digest, expected)


class Store:
    """The accounts and users, in a JSON file written whole on each change."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def load(self):
        try:
            with open(self.path, "r", encoding="utf-8") as f:
                data = json.load(f)
            if not isinstance(data, dict):
                raise ValueError("not an object")
        except FileNotFoundError:
            data = {}
        except (OSError, ValueError) as error:
            print("portal: cannot read %s: %s" % (self.path, error), file=sys.stderr)
            data = {}
        data.setdefault("accounts", {})
        data.setdefault("users", {})
        return data

    def save(self, data):
        temporary = self.path + ".new"
        with open(temporary, "w", encoding="utf-8") as f:
            json.dump(data, f)
        os.replace(temporary, self.path)

    def check_account(self, account, password):
        """True for a known account with this password or a new one (made)."""
        with self.lock:
            data = self.load()
            entry = data["accounts"].get(account)
            if entry is None:
                data["accounts"][account] = make_hash(password)
                self.save(data)
                return True
        return check_hash(entry, password)

    def check_user(self, user, password):
        with self.lock:
            entry = self.load()["users"].get(user.lower())
        return entry is not None and check_hash(entry, password)

    def add_user(self, user, password):
        with self.lock:
            data = self.load()
            data["users"][user.lower()] = make_hash(password)
            self.save(data)


class Portal:
    def __init__(self, store):
        self.store = store
        self.lock = threading.Lock()
        self.servers = {}   # address -> Session of a registered server
        self.pending = {}   # (address, user, cookie) -> Session of the player
        self.presence = {}  # user -> address

    def listing(self):
        with self.lock:
            return [(a, s.name, s.participants, 1 if s.password else 0, s.status) for a, s in self.servers.items()]


class Session(threading.Thread):
    def __init__(self, portal, connection, peer):
        super().__init__(daemon=True)
        self.portal = portal
        self.connection = connection
        self.peer = peer
        self.send_lock = threading.Lock()
        self.address = None   # a registered server's address
        self.user = None      # a signed-in player
        self.name = self.description = self.password = self.status = ""
        self.participants = 0

    def send(self, verb, *fields):
        line = format_line(verb, *fields).encode("utf-8", "surrogateescape")
        if len(line) > MAX_LINE:
            return
        with self.send_lock:
            try:
                self.connection.sendall(line)
            except OSError:
                pass

    def run(self):
        buffer = b""
        try:
            while True:
                chunk = self.connection.recv(4096)
                if not chunk:
                    break
                buffer += chunk
                while b"\n" in buffer:
                    raw, buffer = buffer.split(b"\n", 1)
                    if raw.endswith(b"\r"):
                        raw = raw[:-1]
                    if not self.handle(raw):
                        return
                if len(buffer) > MAX_LINE:
                    self.send("ERROR", "line too long")
                    return
        except (OSError, ssl.SSLError):
            pass
        finally:
            self.close()

    def close(self):
        with self.portal.lock:
            if self.address and self.portal.servers.get(self.address) is self:
                del self.portal.servers[self.address]
            for key in [k for k, v in self.portal.pending.items() if v is self]:
                del self.portal.pending[key]
        try:
            self.connection.close()
        except OSError:
            pass

    def handle(self, raw):
        """False ends the session."""
        parsed = parse_line(raw)
        if parsed is None:
            self.send("ERROR", "bad line")
            return True
        verb, fields = parsed
        handler = getattr(self, "on_" + verb.lower(), None)
        if handler is None:
            self.send("ERROR", "unknown verb")
            return True
        return handler(fields) is not False

    # --- Both ---

    def on_ping(self, fields):
        self.send("PONG")

    # --- Servers ---

    def on_connect(self, fields):
        if len(fields) < 9 or self.address or self.user:
            self.send("STATE", 4, ERROR_PROTOCOL)
            return False
        account, password, _version, address, name, description, server_password, participants, status = fields[:9]
        self.send("STATE", 2, 0)
        if not account or not password or not self.portal.store.check_account(account, password):
            self.send("STATE", 4, ERROR_LOGIN)
            return False
        port = address.rpartition(":")[2]
        if not port.isdigit() or not 0 < int(port) < 65536:
            self.send("STATE", 4, ERROR_PROTOCOL)
            return False
        seen = "%s:%d" % (self.peer[0], int(port))
        self.set_config(name, description, server_password, participants)
        self.status = status[:4096]
        with self.portal.lock:
            previous = self.portal.servers.get(seen)
            self.portal.servers[seen] = self
            self.address = seen
        if previous is not None and previous is not self:
            previous.address = None
            try:
                previous.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self.send("STATE", 3, 0, seen)

    def set_config(self, name, description, password, participants):
        self.name, self.description, self.password = name, description, password
        self.participants = int(participants) if participants.isdigit() else 0

    def on_config(self, fields):
        if self.address and len(fields) >= 4:
            self.set_config(*fields[:4])

    def on_status(self, fields):
        if self.address and fields:
            self.status = fields[0][:4096]

    def on_useron(self, fields):
        if self.address and fields:
            with self.portal.lock:
                self.portal.presence[fields[0].lower()] = self.address

    def on_useroff(self, fields):
        if self.address and fields:
            with self.portal.lock:
                if self.portal.presence.get(fields[0].lower()) == self.address:
                    del self.portal.presence[fields[0].lower()]

    def on_joinreply(self, fields):
        if not self.address or len(fields) < 3:
            return
        user, cookie, allowed = fields[:3]
        with self.portal.lock:
            player = self.portal.pending.pop((self.address, user, cookie), None)
        if player is None:
            return
        if allowed == "1":
            player.send("JOINED", self.address, cookie)
        else:
            player.send("REFUSED", self.address, "server")

    def on_logoff(self, fields):
        return False

    # --- Players ---

    def on_signin(self, fields):
        if len(fields) < 2 or self.address:
            self.send("ERROR", "sign-in failed")
            return
        user, password = fields[:2]
        name, at, realm = user.partition("@")
        if not name or not at or not realm or not self.portal.store.check_user(user, password):
            self.send("ERROR", "sign-in failed")
            return
        self.user = user
        self.send("SIGNEDIN", user)

    def on_list(self, fields):
        for entry in self.portal.listing():
            self.send("SERVER", *entry)
        self.send("END")

    def on_join(self, fields):
        if not self.user or not fields:
            self.send("ERROR", "sign in first")
            return
        address = fields[0]
        given = fields[1] if len(fields) > 1 else ""
        with self.portal.lock:
            server = self.portal.servers.get(address)
        if server is None:
            self.send("REFUSED", address, "unknown server")
            return
        if server.password and not hmac.compare_digest(given.encode("utf-8", "surrogateescape"),
                                                        server.password.encode("utf-8", "surrogateescape")):
            self.send("REFUSED", address, "password")
            return
        cookie = secrets.token_hex(16)
        with self.portal.lock:
            self.portal.pending[(address, self.user, cookie)] = self
        server.send("JOIN", self.user, cookie)

    def on_presence(self, fields):
        if not fields:
            return
        with self.portal.lock:
            address = self.portal.presence.get(fields[0].lower())
        if address:
            self.send("PRESENT", fields[0], address)
        else:
            self.send("ABSENT", fields[0])


def serve(arguments):
    context = None
    if arguments.cert or arguments.key:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(arguments.cert, arguments.key)
    elif not ipaddress.ip_address(socket.gethostbyname(arguments.host)).is_loopback:
        print("portal: without TLS only the loopback address is served", file=sys.stderr)
        return 2
    portal = Portal(Store(arguments.db))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((arguments.host, arguments.port))
    listener.listen(16)
    print("port %d" % listener.getsockname()[1], flush=True)
    while True:
        connection, peer = listener.accept()
        if context is not None:
            connection.settimeout(10)
            try:
                connection = context.wrap_socket(connection, server_side=True)
            except (OSError, ssl.SSLError):
                connection.close()
                continue
            connection.settimeout(None)
        Session(portal, connection, peer).start()


def main():
    parser = argparse.ArgumentParser(description="The portal service.")
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("serve")
    run.add_argument("--db", required=True)
    run.add_argument("--host", default="127.0.0.1")
    run.add_argument("--port", type=int, default=0)
    run.add_argument("--cert")
    run.add_argument("--key")
    add = commands.add_parser("adduser")
    add.add_argument("--db", required=True)
    add.add_argument("user")
    add.add_argument("password")
    arguments = parser.parse_args()
    if arguments.command == "adduser":
        name, at, realm = arguments.user.partition("@")
        if not name or not at or not realm:
            print("portal: a user is name@realm", file=sys.stderr)
            return 2
        Store(arguments.db).add_user(arguments.user, arguments.password)
        return 0
    try:
        return serve(arguments)
    except KeyboardInterrupt:
        return 0


if __name__ == "__main__":
    sys.exit(main())
