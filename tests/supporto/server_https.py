#!/usr/bin/python3
# Loopback HTTPS server for tests: serves the files of a folder, never caches,
# writes one line per request ("METHOD PATH") to a log, and writes the port it
# bound, as one line, to descriptor 3. "/__stato/<code>" answers with that status
# and no body; "/__rinvia?<address>" answers 302 to that address.
import http.server
import os
import ssl
import sys


def main():
    radice, certificato, chiave, registro = sys.argv[1:5]
    porta = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    registro_file = open(registro, "a", buffering=1, encoding="utf-8")

    class Gestore(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **k):
            super().__init__(*a, directory=radice, **k)

        def end_headers(self):
            self.send_header("Cache-Control", "no-store")
            super().end_headers()

        def send_head(self):
            registro_file.write(self.command + " " + self.path + "\n")
            if self.path.startswith("/__stato/"):
                self.send_response(int(self.path[len("/__stato/"):].split("?")[0]))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return None
            if self.path.startswith("/__rinvia?"):
                self.send_response(302)
                self.send_header("Location", self.path[len("/__rinvia?"):])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return None
            return super().send_head()

        def log_message(self, *a):
            pass

    http.server.ThreadingHTTPServer.allow_reuse_address = True
    server = http.server.ThreadingHTTPServer(("127.0.0.1", porta), Gestore)
    contesto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contesto.load_cert_chain(certificato, chiave)
    server.socket = contesto.wrap_socket(server.socket, server_side=True)
    os.write(3, ("%d\n" % server.server_address[1]).encode("ascii"))
    os.close(3)
    server.serve_forever()


if __name__ == "__main__":
    main()
