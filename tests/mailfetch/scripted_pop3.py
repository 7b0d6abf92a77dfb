#!/usr/bin/python3
"""A POP3 server for what Dovecot cannot be made to do: it lists no unique IDs and can drop the line when
asked for the headers of one message. Plain text, any user and password. Writes its port to --port-file and
serves until killed."""
import argparse
import socketserver

parser = argparse.ArgumentParser()
parser.add_argument("--port-file", required=True)
parser.add_argument("--messages", type=int, default=3)
parser.add_argument("--drop-at-top", type=int, default=0, help="close the connection on TOP n (1-based)")
args = parser.parse_args()


def message(n):
    return (f"From: Sender {n} <s{n}@example.com>\r\nSubject: Message {n}\r\n"
            f"Date: Wed, 12 Jan 2005 10:11:{n:02d} +0000\r\n\r\nBody {n}\r\n").encode()


def headers(n):
    return message(n).split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"


class Handler(socketserver.StreamRequestHandler):
    def send(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def multi(self, body):
        lines = [b"." + l if l.startswith(b".") else l for l in body.split(b"\r\n")]
        self.send(b"+OK\r\n" + b"\r\n".join(lines).rstrip(b"\r\n") + b"\r\n.\r\n")

    def handle(self):
        self.send(b"+OK scripted POP3 ready\r\n")
        for raw in self.rfile:
            words = raw.decode("latin-1").strip().split()
            if not words:
                continue
            verb, rest = words[0].upper(), words[1:]
            if verb == "CAPA":
                self.multi(b"USER\r\nTOP")
            elif verb in ("USER", "PASS", "NOOP", "RSET", "DELE"):
                self.send(b"+OK\r\n")
            elif verb == "STAT":
                self.send(f"+OK {args.messages} {sum(len(message(i)) for i in range(1, args.messages + 1))}\r\n".encode())
            elif verb == "LIST":
                if rest:
                    self.send(f"+OK {rest[0]} {len(message(int(rest[0])))}\r\n".encode())
                else:
                    self.multi("\r\n".join(f"{i} {len(message(i))}" for i in range(1, args.messages + 1)).encode())
            elif verb == "TOP":
                n = int(rest[0])
                if n == args.drop_at_top:
                    return  # the line drops
                self.multi(headers(n))
            elif verb == "RETR":
                self.multi(message(int(rest[0])))
            elif verb == "QUIT":
                self.send(b"+OK bye\r\n")
                return
            else:
                self.send(b"-ERR not here\r\n")


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


with Server(("127.0.0.1", 0), Handler) as server:
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()
