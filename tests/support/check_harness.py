"""What the Python checks of newsmeter share: failures told as they happen and
counted, cases that fail on their own when they raise, the closing line
"N passed, N failed" with its exit status, an environment whose XDG folders
are the check's own, newsmeter run with a timeout, and servers on 127.0.0.1.

A check puts tests/support on its path and imports this module:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from check_harness import check, fail, finish, run_case  # noqa: E402
"""
import http.server
import os
import socket
import subprocess
import sys
import threading
import traceback

failures = []
_tally = {"passed": 0, "failed": 0, "failures in cases": 0}
_lock = threading.Lock()  # fail is called from server and reader threads too


def fail(message):
    with _lock:
        print("FAILED: " + message, flush=True)
        failures.append(message)


def check(condition, what):
    """Fails with what unless condition holds; the condition's truth."""
    if not condition:
        fail(what)
    return bool(condition)


def expect(what, got, want):
    if got != want:
        fail("%s: got %r, expected %r" % (what, got, want))
    return got == want


def run_case(case, *args, name=None):
    """Runs one case; it fails when it made a failure or raised (the others
    still run). Whether it passed."""
    name = name or case.__name__
    before = len(failures)
    try:
        case(*args)
    except Exception as e:  # a crash fails the case, the others still run
        traceback.print_exc()
        fail("%s: %r" % (name, e))
    made = len(failures) - before
    _tally["failures in cases"] += made
    _tally["failed" if made else "passed"] += 1
    return not made


def finish(name):
    """Prints "name: N passed, N failed" (cases; a failure made outside any
    case counts one) and ends the check, with status 1 when anything failed."""
    outside = len(failures) - _tally["failures in cases"]
    print("%s: %d passed, %d failed" % (name, _tally["passed"], _tally["failed"] + outside), flush=True)
    sys.exit(1 if failures else 0)


# --- the check's own folders ------------------------------------------------------------------------

XDG_FOLDERS = {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_STATE_HOME": "state",
               "XDG_CACHE_HOME": "cache", "XDG_RUNTIME_DIR": "run"}


def isolated_env(work, drop=(), **changes):
    """The environment with C.UTF-8 and HOME and the XDG folders under work
    (work/home, work/config, work/state, work/cache, work/run), without the
    variables in drop; changes go on top, and a change to None removes the
    variable."""
    env = {k: v for k, v in os.environ.items() if k not in drop}
    env.update(LC_ALL="C.UTF-8")
    env.update({name: os.path.join(work, folder) for name, folder in XDG_FOLDERS.items()})
    env.update(changes)
    return {k: v for k, v in env.items() if v is not None}


def run_newsmeter(command, env, timeout=60, text=True, stdin=None):
    """Runs a command line (newsmeter and its arguments) to its end, at most
    timeout seconds: its status, standard output and error output."""
    done = subprocess.run(command, capture_output=True, env=env, timeout=timeout, text=text, stdin=stdin)
    return done.returncode, done.stdout, done.stderr


# --- servers on 127.0.0.1 ---------------------------------------------------------------------------

class QuietHandler(http.server.BaseHTTPRequestHandler):
    """A handler that logs nothing and answers with answer()."""

    def answer(self, status, body, content_type="application/xml", headers=()):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def serve(handler, server_class=http.server.ThreadingHTTPServer):
    """An HTTP server of handler on 127.0.0.1, on a port of its own, serving
    from a thread; its base address is server.base ("http://127.0.0.1:N")."""
    server = server_class(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    server.base = "http://127.0.0.1:%d" % server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class CountingServer:
    """A server on 127.0.0.1 that counts the requests of each path. Paths in
    hang are taken and never answered (held open until close); the others get
    body(path, n), n the number of requests for the path so far."""

    def __init__(self, body, hang=(), host="127.0.0.1", port=0):
        self.requests, self.hang, self.held, self.body = {}, set(hang), [], body
        self.lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((host, port))
        self.listener.listen(16)
        self.listener.settimeout(0.2)
        self.running = True
        threading.Thread(target=self.serve, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.listener.getsockname()[1], path)

    def count(self, path):
        with self.lock:
            return self.requests.get(path, 0)

    def serve(self):
        while self.running:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                continue
            threading.Thread(target=self.answer, args=(connection,), daemon=True).start()

    def answer(self, connection):
        connection.settimeout(10)
        try:
            head = read_head(connection)
        except OSError:
            head = None
        if not head:
            connection.close()
            return
        path = head.split(b" ")[1].decode()
        with self.lock:
            self.requests[path] = self.requests.get(path, 0) + 1
            n = self.requests[path]
            if path in self.hang:
                self.held.append(connection)
                return
        body = self.body(path, n)
        if isinstance(body, str):
            body = body.encode()
        try:
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\n"
                               b"Content-Length: %d\r\n\r\n" % len(body) + body)
        except OSError:
            pass
        connection.close()

    def close(self):
        self.running = False
        self.listener.close()
        with self.lock:
            for connection in self.held:
                connection.close()


def read_head(connection):
    """A request's head, up to its blank line; None when the client closed first."""
    head = b""
    while b"\r\n\r\n" not in head:
        piece = connection.recv(4096)
        if not piece:
            return None
        head += piece
    return head


def hanging_listener(timeout=60):
    """A socket on 127.0.0.1 that takes connections and never answers them:
    (the listening socket, the list of connections held)."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    held = []

    def hold():
        server.settimeout(timeout)
        try:
            while True:
                held.append(server.accept()[0])
        except OSError:
            pass

    threading.Thread(target=hold, daemon=True).start()
    return server, held


def closed_port():
    """A port on 127.0.0.1 that nothing listens on."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port
