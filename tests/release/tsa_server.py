#!/usr/bin/env python3
"""A local RFC 3161 time-stamp server for the signing test.

Usage: tsa_server.py CONFIG

Answers each POST (a time-stamp query) with `openssl ts -reply` under the
given OpenSSL configuration, as a real time-stamp authority answers over
HTTP (RFC 3161, section 3.4). Prints the port it listens on (127.0.0.1),
then serves until it is stopped.
"""

import http.server
import os
import subprocess
import sys
import tempfile


class Handler(http.server.BaseHTTPRequestHandler):
    config = ""

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(length)
        with tempfile.TemporaryDirectory() as work:
            query_file = os.path.join(work, "query.tsq")
            reply_file = os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", self.config, "-queryfile", query_file,
                                   "-out", reply_file], capture_output=True)
            reply = open(reply_file, "rb").read() if made.returncode == 0 else b""
        self.send_response(200 if reply else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    Handler.config = argv[1]
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_port, flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
