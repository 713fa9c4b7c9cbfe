#!/usr/bin/env python3
"""Loopback collector for both usage-analytics back ends of the installer.

Receives
  * measurement-protocol events: POST /mp/collect?api_secret=..&measurement_id=.. with a JSON body;
  * event-tracking batches: POST <any other path>?project=.. with the form body
    "data_list=<percent-encoded Base64 of the gzip-compressed JSON array>&gzip=1".

Every accepted event becomes one JSON line (stdout, and --out FILE when given):
  {"backend": "measurement", "name": .., "params": {..}, "client_id": .., "measurement_id": ..,
   "api_secret_sha256": .., "content_type": .., "installer_version": ..}
  {"backend": "tracking", "request": n, "index": i, "batch_size": k, "project": .., "record": {..}}
Each line also carries "received": the Unix time (seconds) at which the collector accepted it.
The API secret itself is never printed or stored, only its SHA-256.

--bodies FILE additionally stores one JSON line per event-tracking request with its raw body, the
decoded batch text and the status answered, for wire-format checks.

Fault injection for tests: POST /__control with a JSON object
  {"tracking_status": 500, "tracking_delay": 5.0, "tracking_location": "http://..",
   "tracking_endless": true, "measurement_endless": true}
sets the answer of later event-tracking requests (status, seconds to wait before answering,
Location header). Batches answered with another status than 200 are not stored as events.
  {"hold_event": [name, seconds]}
holds the first later request of each back end that carries this event (measurement: its
event; event tracking: a record of its batch) for the given seconds before it is taken in
(stored) and answered: a slow connection, a cold front end. Requests that arrive meanwhile are
taken in at once, so a client that sends the next request before the held one has been answered
sees its events stored out of order.
  {"measurement_answer_delay": seconds}
takes measurement requests in at once and answers them that much later (a service that never
answers, for long delays).
"*_endless" makes the answers of that back end endless: status 200 (tracking: its status),
announcing 1 TiB, and a body sent as fast as the client reads it until the client stops reading
(at most 8 GiB). Each such answer, once it ended, becomes one JSON line in --answers FILE:
  {"backend": "measurement" or "tracking", "status": .., "bytes_sent": ..}

--tls-cert/--tls-key serve https instead of http (for checks of the client's certificate
verification). Listens on 127.0.0.1 only; --port 0 (default) picks a free port. The first line on stdout is
"collector port N".
"""

import argparse
import base64
import gzip
import hashlib
import json
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


ENDLESS_BLOCK = b"x" * 65536
ENDLESS_LIMIT = 8 << 30


class Store:
    def __init__(self, out_path, bodies_path, answers_path, quiet):
        self.lock = threading.Lock()
        self.out = open(out_path, "a", encoding="utf-8") if out_path else None
        self.bodies = open(bodies_path, "a", encoding="utf-8") if bodies_path else None
        self.answers = open(answers_path, "a", encoding="utf-8") if answers_path else None
        self.quiet = quiet
        self.requests = 0
        self.tracking_status = 200
        self.tracking_delay = 0.0
        self.tracking_location = None
        self.tracking_endless = False
        self.measurement_endless = False
        self.holds = {}  # back end -> (event name, seconds), until a request carries the event
        self.measurement_answer_delay = 0.0

    def next_request(self):
        with self.lock:
            self.requests += 1
            return self.requests

    def hold_for(self, backend, names):
        """Seconds that a request of the back end carrying these events is to be held (0 for most)."""
        with self.lock:
            name, seconds = self.holds.get(backend, (None, 0.0))
            if name not in names:
                return 0.0
            del self.holds[backend]
            return seconds

    def event(self, line):
        # The time of receipt lets a benchmark time a run without polling the file closely.
        line = dict(line, received=round(time.time(), 6))
        text = json.dumps(line, ensure_ascii=False, sort_keys=False)
        with self.lock:
            if self.out:
                self.out.write(text + "\n")
                self.out.flush()
            if not self.quiet:
                print(text, flush=True)

    def body(self, line):
        if not self.bodies:
            return
        with self.lock:
            self.bodies.write(json.dumps(line, ensure_ascii=False) + "\n")
            self.bodies.flush()

    def answer(self, line):
        if not self.answers:
            return
        with self.lock:
            self.answers.write(json.dumps(line) + "\n")
            self.answers.flush()


def percent_decode(text):
    # Strict form decoding: "+" is not a space here, the client encodes it as %2B.
    return urllib.parse.unquote_to_bytes(text)


def decode_tracking_body(raw):
    """Returns (batch_text, records) of a form body, or raises ValueError."""
    fields = {}
    for part in raw.split(b"&"):
        if not part:
            continue
        name, _, value = part.partition(b"=")
        fields[name.decode("ascii")] = value.decode("ascii")
    if "data_list" not in fields:
        raise ValueError("no data_list field")
    packed = base64.b64decode(percent_decode(fields["data_list"]), validate=True)
    data = gzip.decompress(packed) if fields.get("gzip") == "1" else packed
    text = data.decode("utf-8")
    records = json.loads(text)
    if not isinstance(records, list):
        raise ValueError("batch is not a JSON array")
    return text, records


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "collector"

    def log_message(self, fmt, *args):
        pass

    def answer(self, status, payload=b"", headers=None):
        try:
            self.send_response(status)
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            if payload:
                self.wfile.write(payload)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up waiting

    def answer_endless(self, backend, status):
        """Sends an answer without end until the client stops reading it, then records how much
        was sent (the client's socket buffers included)."""
        sent = 0
        try:
            self.send_response(status)
            self.send_header("Content-Length", str(1 << 40))
            self.end_headers()
            while sent < ENDLESS_LIMIT:
                self.wfile.write(ENDLESS_BLOCK)
                sent += len(ENDLESS_BLOCK)
        except OSError:
            pass  # the client closed the connection
        self.close_connection = True
        self.server.store.answer({"backend": backend, "status": status, "bytes_sent": sent})

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def do_POST(self):
        store = self.server.store
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        raw = self.read_body()
        if url.path == "/__control":
            settings = json.loads(raw or b"{}")
            with store.lock:
                store.tracking_status = int(settings.get("tracking_status", store.tracking_status))
                store.tracking_delay = float(settings.get("tracking_delay", store.tracking_delay))
                store.tracking_location = settings.get("tracking_location", store.tracking_location)
                store.tracking_endless = bool(settings.get("tracking_endless", store.tracking_endless))
                store.measurement_endless = bool(settings.get("measurement_endless", store.measurement_endless))
                store.measurement_answer_delay = float(settings.get("measurement_answer_delay",
                                                                    store.measurement_answer_delay))
                if "hold_event" in settings:
                    name, seconds = settings["hold_event"]
                    store.holds = {"measurement": (name, float(seconds)), "tracking": (name, float(seconds))}
            self.answer(200, b"ok")
        elif url.path.endswith("/mp/collect"):
            self.measurement(store, query, raw)
        else:
            self.tracking(store, url.path, query, raw)

    def measurement(self, store, query, raw):
        try:
            document = json.loads(raw)
        except ValueError:
            self.answer(400, b"bad json")
            return
        hold = store.hold_for("measurement", [event.get("name") for event in document.get("events", [])])
        if hold > 0:
            time.sleep(hold)
        secret = query.get("api_secret", [""])[0]
        for event in document.get("events", []):
            store.event({
                "backend": "measurement",
                "name": event.get("name"),
                "params": event.get("params"),
                "client_id": document.get("client_id"),
                "measurement_id": query.get("measurement_id", [""])[0],
                "api_secret_sha256": hashlib.sha256(secret.encode()).hexdigest(),
                "query_order": [name for name, _ in urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)],
                "content_type": self.headers.get("Content-Type"),
                "installer_version": self.headers.get("installerVersion"),
                "raw": raw.decode("utf-8", "replace"),
            })
        with store.lock:
            endless = store.measurement_endless
            answer_delay = store.measurement_answer_delay
        if answer_delay > 0:
            time.sleep(answer_delay)
        if endless:
            self.answer_endless("measurement", 200)
        else:
            self.answer(204)

    def tracking(self, store, path, query, raw):
        number = store.next_request()
        with store.lock:
            status, delay, location = store.tracking_status, store.tracking_delay, store.tracking_location
            endless = store.tracking_endless
        try:
            text, records = decode_tracking_body(raw)
        except (ValueError, UnicodeDecodeError, OSError) as error:
            store.body({"request": number, "path": path, "status": 400, "error": str(error),
                        "raw_body": raw.decode("latin-1")})
            self.answer(400, b"bad batch")
            return
        hold = store.hold_for("tracking", [record.get("event") for record in records if isinstance(record, dict)])
        store.body({"request": number, "path": path, "query": query, "status": status,
                    "content_type": self.headers.get("Content-Type"),
                    "raw_body": raw.decode("latin-1"), "batch_json": text, "batch_size": len(records)})
        if delay + hold > 0:
            time.sleep(delay + hold)
        if status == 200:
            for index, record in enumerate(records):
                store.event({"backend": "tracking", "request": number, "index": index,
                             "batch_size": len(records), "project": query.get("project", [""])[0],
                             "record": record})
        if endless:
            self.answer_endless("tracking", status)
            return
        headers = {"Location": location} if location else None
        self.answer(status, b'{"code":0}' if status == 200 else b"refused", headers)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0 picks a free one)")
    parser.add_argument("--out", help="append every event as a JSON line to this file")
    parser.add_argument("--bodies", help="append every event-tracking request as a JSON line to this file")
    parser.add_argument("--answers", help="append a JSON line for every endless answer once it ended")
    parser.add_argument("--quiet", action="store_true", help="do not print events on stdout")
    parser.add_argument("--tls-cert", help="serve https with this certificate (PEM)")
    parser.add_argument("--tls-key", help="private key of --tls-cert (PEM)")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    server.store = Store(args.out, args.bodies, args.answers, args.quiet)
    print("collector port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
