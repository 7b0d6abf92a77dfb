#!/bin/sh
# Local mail servers for the transport tests and the mail benchmark, on 127.0.0.1, run as root without
# systemd: Dovecot (POP3), aiosmtpd (SMTP), and a small Python process with POP3 proxies and stalled ports.
#
#   test-servers.sh start DIR        start every server; writes DIR/servers.env
#   test-servers.sh stop DIR         stop them and remove their folder (safe to call when nothing runs)
#   test-servers.sh put DIR FILE...  put message files into the test account's POP3 mailbox
#   test-servers.sh status DIR       exit 0 when all servers run
#
# DIR only keeps the state (servers.env and the name of the servers' folder) and may lie anywhere, a folder
# other users cannot enter included. The servers' own files (configuration, certificates, mailboxes, logs,
# records) go to a fresh folder of mode 0755 under /tmp that Dovecot's users (dovecot, the mail user) can
# reach; stop removes it. SERVER_DIR names it.
#
# DIR/servers.env holds KEY=VALUE lines the tests read (tests/mailout/MailTestServers.h has an accessor for
# each). Every server listens on HOST (127.0.0.1):
#   POP3_PORT          Dovecot POP3, STLS offered; SASL PLAIN and LOGIN, USER/PASS
#   POP3S_PORT         Dovecot POP3 over implicit TLS
#   POP3_STRIP_PORT    proxy before POP3_PORT that drops STLS from CAPA and refuses STLS (a stripping attacker)
#   POP3_NOUIDL_PORT   proxy before POP3_PORT that refuses UIDL and leaves it out of CAPA; STLS offered
#   POP3_SLOW_PORT     proxy before POP3_PORT that greets GREETING_DELAY (3) seconds late; STLS offered
#                      (the proxies answer STLS themselves with the certificates below, then talk to Dovecot in
#                      clear; each line a client sent them goes to POP3_PROXY_LOG)
#   SILENT_PORT        accepts connections and never greets
#   STALLED_PORT       a socket with backlog 0 holding one unaccepted connection: connects never complete
#                      (never connect to it without a time-out)
#   SMTP_PORT          aiosmtpd, STARTTLS offered; AUTH CRAM-MD5, LOGIN, PLAIN (also in clear)
#   SMTPS_PORT         aiosmtpd over implicit TLS; AUTH CRAM-MD5, LOGIN, PLAIN
#   SMTP_HELO_PORT     aiosmtpd refusing EHLO (502): HELO only, so no STARTTLS and no AUTH
#   SMTP_LOGIN_PORT    aiosmtpd, STARTTLS offered, AUTH LOGIN only
#   SMTP_PLAIN_PORT    aiosmtpd, STARTTLS offered, AUTH PLAIN only
#   SMTP_CRAM_PORT     aiosmtpd, STARTTLS offered, AUTH CRAM-MD5 only
#   SMTP_NOTLS_PORT    aiosmtpd with AUTH CRAM-MD5, LOGIN, PLAIN but without STARTTLS
#   Every SMTP server takes messages up to SMTP_SIZE_LIMIT bytes (aiosmtpd's default is 32 MiB) and stores
#   each in SMTP_RECEIVED: N.eml raw, N.json summary (envelope, headers, "auth_login", "auth_mechanism", "tls",
#   parts), N.partK decoded parts.
#
# Certificates, made afresh at each start (python3-cryptography, EC P-256): a private root CA (CA_CERT) signs an
# intermediate, which signs every leaf. Dovecot (local_name blocks), aiosmtpd (an sni_callback) and the proxies
# choose the chain by the name the client sends (SNI):
#   TLS_NAME_A, TLS_NAME_B  each its own leaf (subject CN = the name), then the intermediate
#   TLS_NAME_DISORDER       leaf, an unrelated self-signed certificate, then the intermediate
#   TLS_NAME_NOCHAIN        the leaf alone, without its intermediate
#   TLS_NAME_EXPIRED        a leaf that expired in 2025, then the intermediate
#   any other name, or none the default leaf (CN=localhost; names localhost and 127.0.0.1), then the intermediate;
#                           TLS_NAME_UNKNOWN is such a name
#   CERT                    the default leaf and the root CA in one file: what a client trusts when it connects
#                           by address (a client comparing the leaf, or one building the chain to the root)
# The names are not in DNS: tests map them with CURLOPT_RESOLVE (NAME:PORT:127.0.0.1).
#
# Accounts: USER / PASSWORD with mailbox MAILDIR; BENCH_USER (same password) with BENCH_MAILDIR; MAIL_UID owns
# the mailboxes.
# Records, one JSON object per line, written before the server answers the line concerned:
#   POP3_PROXY_LOG  {"port", "session", "line", "tls"}: every line a client sent a proxy, credentials included
#   SMTP_LOG        {"port", "session", "command", "tls"}: every SMTP command line (AUTH arguments masked), and
#                   {"port", "session", "auth", "login", "success", "tls"}: each AUTH exchange and its mechanism
# "session" counts connections per process; "port" is the server's port.
# DOVECOT_PID, SMTPD_PID and PROXY_PID are the server processes.
set -eu

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
    echo "usage: $0 start|stop|status|put DIR [FILE...]" >&2
    exit 2
fi

# Debian's own interpreter: the first python3 on PATH may lack aiosmtpd.
PYTHON=/usr/bin/python3
MAIL_UID=65534
USER_NAME=quorvane
USER_PASSWORD='Sesame-0pen!Door'
GREETING_DELAY=3
SMTP_SIZE_LIMIT=268435456
NAME_A=mail-a.quorvane.test
NAME_B=mail-b.quorvane.test
NAME_DISORDER=disorder.quorvane.test
NAME_NOCHAIN=nochain.quorvane.test
NAME_EXPIRED=expired.quorvane.test
NAME_UNKNOWN=unknown.quorvane.test

pid_alive() {
    # A zombie (state Z) counts as gone: PID 1 of a container may reap late.
    [ -n "$1" ] || return 1
    kill -0 "$1" 2>/dev/null || return 1
    state=$(ps -o stat= -p "$1" 2>/dev/null || true)
    case "$state" in Z*|"") return 1 ;; esac
    return 0
}

stop_pid_file() {
    f=$1
    [ -f "$f" ] || return 0
    pid=$(cat "$f" 2>/dev/null || true)
    if pid_alive "$pid"; then
        kill "$pid" 2>/dev/null || true
        n=0
        while pid_alive "$pid" && [ $n -lt 100 ]; do sleep 0.05; n=$((n + 1)); done
        if pid_alive "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
    fi
    rm -f "$f"
}

free_ports() {
    # Asks the system for N free ports at once so that they differ from each other.
    "$PYTHON" - "$1" <<'EOF'
import socket, sys
socks = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
EOF
}

wait_ports() {
    # Waits until every port accepts a connection; prints the first that does not within 10 s.
    "$PYTHON" - "$@" <<'EOF'
import socket, sys, time
deadline = time.monotonic() + 10
for port in map(int, sys.argv[1:]):
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            break
        except OSError:
            if time.monotonic() > deadline:
                print(port)
                sys.exit(1)
            time.sleep(0.02)
EOF
}

wait_file() {
    # $1 appears, or the process in pid file $2 ends, or 10 s pass.
    n=0
    while [ ! -f "$1" ] && [ $n -lt 500 ] && pid_alive "$(cat "$2" 2>/dev/null || true)"; do
        sleep 0.02
        n=$((n + 1))
    done
    [ -f "$1" ]
}

put_messages() {
    [ -f "$dir/servers.env" ] || { echo "no servers.env in $dir (not started?)" >&2; exit 1; }
    maildir=$(sed -n 's/^MAILDIR=//p' "$dir/servers.env")
    [ -d "$maildir/new" ] || { echo "no mailbox $maildir" >&2; exit 1; }
    shift 2
    i=0
    for f in "$@"; do
        i=$((i + 1))
        name="$(date +%s).$$_$i.$(hostname)"
        cp "$f" "$maildir/tmp/$name"
        mv "$maildir/tmp/$name" "$maildir/new/$name"
    done
    chown -R "$MAIL_UID:$MAIL_UID" "$maildir"
}

write_dovecot_conf() {
    t=$run/tls
    cat >"$run/dovecot/dovecot.conf" <<EOF
protocols = pop3
listen = 127.0.0.1
base_dir = $run/dovecot/run
state_dir = $run/dovecot/state
log_path = $run/dovecot/dovecot.log
info_log_path = $run/dovecot/dovecot.log
ssl = yes
ssl_cert = <$t/default.pem
ssl_key = <$t/default.key
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
login_trusted_networks = 127.0.0.0/8
first_valid_uid = 1
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
# A message carrying an X-UIDL header is listed under that ID (lets tests give two maildrops the same IDs).
pop3_reuse_xuidl = yes
passdb {
  driver = passwd-file
  args = $run/dovecot/users
}
userdb {
  driver = passwd-file
  args = $run/dovecot/users
}
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $POP3_PORT
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $POP3S_PORT
    ssl = yes
  }
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = 0
  }
}
EOF
    for n in a:$NAME_A b:$NAME_B disorder:$NAME_DISORDER nochain:$NAME_NOCHAIN expired:$NAME_EXPIRED; do
        cat >>"$run/dovecot/dovecot.conf" <<EOF
local_name ${n#*:} {
  ssl_cert = <$t/${n%%:*}.pem
  ssl_key = <$t/${n%%:*}.key
}
EOF
    done
    for u in "$USER_NAME" bench; do
        echo "$u:{PLAIN}$USER_PASSWORD:$MAIL_UID:$MAIL_UID::$run/mail/$u" >>"$run/dovecot/users"
        mkdir -p "$run/mail/$u/Maildir/new" "$run/mail/$u/Maildir/cur" "$run/mail/$u/Maildir/tmp"
    done
    chown -R "$MAIL_UID:$MAIL_UID" "$run/mail"
}

write_python() {
    cat >"$run/lib/certs.py" <<'EOF'
# The private certificate authority and every chain the servers offer (see test-servers.sh).
# Usage: certs.py FOLDER NAME_A NAME_B NAME_DISORDER NAME_NOCHAIN NAME_EXPIRED
import datetime, ipaddress, json, os, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

folder, name_a, name_b, name_disorder, name_nochain, name_expired = sys.argv[1:]
now = datetime.datetime.now(datetime.timezone.utc)
ten_years = (now - datetime.timedelta(days=1), now + datetime.timedelta(days=3650))
serials = iter(range(1, 100))


def subject(common_name, organisation=None):
    # Leaves and the intermediate carry their name alone ("CN=name"), as the tests read them back.
    attributes = [x509.NameAttribute(NameOID.ORGANIZATION_NAME, organisation)] if organisation else []
    return x509.Name(attributes + [x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def certificate(name, key, issuer=None, authority=False, path_length=None, alt_names=(), valid=ten_years):
    # issuer: (certificate, key), or None for a self-signed one.
    issuer_name = issuer[0].subject if issuer else name
    issuer_key = issuer[1] if issuer else key
    builder = (x509.CertificateBuilder().subject_name(name).issuer_name(issuer_name).public_key(key.public_key())
               .serial_number(next(serials)).not_valid_before(valid[0]).not_valid_after(valid[1])
               .add_extension(x509.BasicConstraints(ca=authority, path_length=path_length), critical=True)
               .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
               .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()),
                              critical=False))
    if authority:
        builder = builder.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                                        critical=True)
    else:
        builder = builder.add_extension(x509.KeyUsage(True, False, False, False, False, False, False, False, False),
                                        critical=True)
        builder = builder.add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        builder = builder.add_extension(x509.SubjectAlternativeName(list(alt_names)), critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


def new_key():
    return ec.generate_private_key(ec.SECP256R1())


def pem(*certificates):
    return b"".join(c.public_bytes(serialization.Encoding.PEM) for c in certificates)


def write(name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    os.chmod(os.path.join(folder, name), 0o644)


root_key, intermediate_key = new_key(), new_key()
root = certificate(subject("Quorvane Test Root CA", "Quorvane Tests"), root_key, authority=True)
intermediate = certificate(subject("Quorvane Test Intermediate CA"), intermediate_key, (root, root_key),
                           authority=True, path_length=0)
unrelated_key = new_key()
unrelated = certificate(subject("Unrelated Test Certificate"), unrelated_key, authority=True)
write("ca.pem", pem(root))
write("intermediate.pem", pem(intermediate))

leaves = {}
for base, common_name, alt_names, valid in (
        ("default", "localhost", [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))],
         ten_years),
        ("a", name_a, [x509.DNSName(name_a)], ten_years),
        ("b", name_b, [x509.DNSName(name_b)], ten_years),
        ("disorder", name_disorder, [x509.DNSName(name_disorder)], ten_years),
        ("nochain", name_nochain, [x509.DNSName(name_nochain)], ten_years),
        ("expired", name_expired, [x509.DNSName(name_expired)],
         (datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc),
          datetime.datetime(2025, 1, 1, tzinfo=datetime.timezone.utc)))):
    key = new_key()
    leaves[base] = certificate(subject(common_name), key, (intermediate, intermediate_key), alt_names=alt_names,
                               valid=valid)
    write(base + ".key", key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()))

# What each name serves, leaf first (Dovecot refuses a file that starts otherwise).
for base in ("default", "a", "b", "expired"):
    write(base + ".pem", pem(leaves[base], intermediate))
write("disorder.pem", pem(leaves["disorder"], unrelated, intermediate))
write("nochain.pem", pem(leaves["nochain"]))
write("trusted.pem", pem(leaves["default"], root))
write("names.json", json.dumps({name_a: "a", name_b: "b", name_disorder: "disorder", name_nochain: "nochain",
                                name_expired: "expired"}).encode())
write("made", b"")
EOF

    # The server context the SMTP servers and the proxies share: a chain per name, the default otherwise.
    cat >"$run/lib/tlsnames.py" <<'EOF'
import json, os, ssl, time


def wait_until_made(folder):
    # The servers start while the certificates are being made; "made" appears once they all exist.
    deadline = time.monotonic() + 30
    while not os.path.exists(os.path.join(folder, "made")):
        if time.monotonic() > deadline:
            raise SystemExit("no certificates in " + folder)
        time.sleep(0.01)


def server_context(folder):
    def load(base):
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(os.path.join(folder, base + ".pem"), os.path.join(folder, base + ".key"))
        return context

    with open(os.path.join(folder, "names.json")) as f:
        by_name = {name: load(base) for name, base in json.load(f).items()}
    default = load("default")

    def choose(ssl_object, server_name, context):
        if server_name in by_name:
            ssl_object.context = by_name[server_name]

    default.sni_callback = choose
    return default
EOF

    cat >"$run/smtp/smtpd.py" <<'EOF'
# The SMTP servers (see test-servers.sh). Every message is stored as N.eml (raw), N.json (envelope, headers,
# parts) and N.partK (decoded parts); commands and AUTH results go to the SMTP log.
import asyncio, email, email.policy, hashlib, hmac, itertools, json, logging, os, secrets, signal, sys, threading
import time
from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

with open(sys.argv[1]) as f:
    config = json.load(f)
sys.path.insert(0, config["lib"])
import tlsnames  # noqa: E402

user, password, store = config["user"], config["password"], config["received"]
lock = threading.Lock()
sessions = {}  # peer address -> its server protocol
session_numbers = itertools.count(1)


def record(entry):
    with lock, open(config["log"], "a") as f:
        f.write(json.dumps(entry) + "\n")


def is_tls(server):
    return server.transport is not None and server.transport.get_extra_info("ssl_object") is not None


def note_auth(server, mechanism, login, success):
    if success:
        server.record_auth = mechanism
    record({"port": server.record_port, "session": server.record_session, "auth": mechanism, "login": login,
            "success": success, "tls": is_tls(server)})


class CommandLog(logging.Handler):
    # aiosmtpd logs each command line at INFO as (peer, line), AUTH arguments already masked.
    def emit(self, entry):
        if entry.msg != "%r >> %r" or len(entry.args) != 2:
            return
        server = sessions.get(entry.args[0])
        if server is None:
            return
        line = entry.args[1]
        text = line.decode("utf-8", "replace") if isinstance(line, bytes) else str(line)
        record({"port": server.record_port, "session": server.record_session, "command": text,
                "tls": is_tls(server)})


class RecordingSMTP(SMTP):
    def __init__(self, handler, port, **kwargs):
        super().__init__(handler, **kwargs)
        self.record_port = port
        self.record_session = 0
        self.record_auth = ""

    def connection_made(self, transport):
        first = self._original_transport is None  # STARTTLS calls this again for the same client
        super().connection_made(transport)
        if first:
            self.record_session = next(session_numbers)
            sessions[self.session.peer] = self


class NoEhloSMTP(RecordingSMTP):
    async def smtp_EHLO(self, arg):
        await self.push("502 5.5.1 EHLO not supported here")


class Store:
    async def handle_DATA(self, server, session, envelope):
        with lock:
            n = len([f for f in os.listdir(store) if f.endswith(".json")]) + 1
            raw = envelope.original_content or envelope.content
            with open(os.path.join(store, "%d.eml" % n), "wb") as f:
                f.write(raw)
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            parts = []
            for k, part in enumerate(msg.walk()):
                if part.is_multipart():
                    continue
                payload = part.get_payload(decode=True) or b""
                name = "%d.part%d" % (n, k)
                with open(os.path.join(store, name), "wb") as f:
                    f.write(payload)
                parts.append({"content_type": part.get_content_type(),
                              "filename": part.get_filename() or "", "file": name})
            login = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else ""
            summary = {"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "auth_login": login, "auth_mechanism": server.record_auth,
                       "tls": is_tls(server),
                       "subject": str(msg.get("Subject", "")), "from": str(msg.get("From", "")),
                       "to": str(msg.get("To", "")), "content_type": msg.get_content_type(), "parts": parts}
            tmp = os.path.join(store, "%d.json.tmp" % n)
            with open(tmp, "w") as f:
                json.dump(summary, f)
            os.rename(tmp, os.path.join(store, "%d.json" % n))
        return "250 OK"

    # aiosmtpd has no CRAM-MD5 of its own; "auth_CRAM__MD5" offers it as "CRAM-MD5".
    async def auth_CRAM__MD5(self, server, args):
        if len(args) > 1:
            await server.push("501 5.5.2 CRAM-MD5 takes no initial response")
            return AuthResult(success=False, handled=True)
        challenge = "<%s.%d@quorvane.test>" % (secrets.token_hex(8), int(time.time()))
        response = await server.challenge_auth(challenge)
        if response is MISSING:
            return AuthResult(success=False, handled=True)
        login, _, digest = response.decode("utf-8", "replace").rpartition(" ")
        expected = hmac.new(password.encode(), challenge.encode(), hashlib.md5).hexdigest()
        success = login == user and hmac.compare_digest(digest.lower(), expected)
        note_auth(server, "CRAM-MD5", login, success)
        if success:
            return AuthResult(success=True, auth_data=LoginPassword(login.encode(), b""))
        return AuthResult(success=False, handled=False)


def authenticator(server, session, envelope, mechanism, auth_data):
    success = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
        and auth_data.password.decode() == password
    login = auth_data.login.decode("utf-8", "replace") if isinstance(auth_data, LoginPassword) else ""
    note_auth(server, mechanism, login, success)
    if success:
        return AuthResult(success=True, auth_data=auth_data)
    # handled=False: the server itself answers 535; with True it never replies.
    return AuthResult(success=False, handled=False)


log = logging.getLogger("mail.log")
log.setLevel(logging.INFO)
log.propagate = False
log.addHandler(CommandLog())
problems = logging.StreamHandler()
problems.setLevel(logging.WARNING)
log.addHandler(problems)

mechanisms = ("CRAM-MD5", "LOGIN", "PLAIN")


def only(mechanism):
    return dict(auth_exclude_mechanism=[m for m in mechanisms if m != mechanism])


async def main():
    tlsnames.wait_until_made(config["tls"])
    context = tlsnames.server_context(config["tls"])
    ports = config["ports"]
    common = dict(authenticator=authenticator, auth_require_tls=False, hostname="127.0.0.1",
                  data_size_limit=config["size_limit"])
    # (protocol, port, implicit TLS, SMTP arguments); all servers share this one event loop.
    table = [
        (RecordingSMTP, ports["smtp"], None, dict(tls_context=context)),
        (RecordingSMTP, ports["smtps"], context, {}),
        (NoEhloSMTP, ports["helo"], None, {}),
        (RecordingSMTP, ports["login"], None, dict(tls_context=context, **only("LOGIN"))),
        (RecordingSMTP, ports["plain"], None, dict(tls_context=context, **only("PLAIN"))),
        (RecordingSMTP, ports["cram"], None, dict(tls_context=context, **only("CRAM-MD5"))),
        (RecordingSMTP, ports["notls"], None, {}),
    ]
    loop = asyncio.get_running_loop()
    servers = []
    for protocol, port, implicit, arguments in table:
        def factory(protocol=protocol, port=port, arguments=arguments):
            return protocol(Store(), port, **common, **arguments)
        servers.append(await loop.create_server(factory, "127.0.0.1", port, ssl=implicit))
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    open(config["ready"], "w").close()
    await stop.wait()
    for server in servers:
        server.close()


asyncio.run(main())
EOF

    cat >"$run/proxy/proxy.py" <<'EOF'
# POP3 proxies before Dovecot's plain port, a port that never greets and one whose connects never complete
# (see test-servers.sh). The proxies answer STLS themselves and record every line a client sent.
import asyncio, itertools, json, socket, ssl, sys

with open(sys.argv[1]) as f:
    config = json.load(f)
sys.path.insert(0, config["lib"])
import tlsnames  # noqa: E402

session_numbers = itertools.count(1)
log = open(config["log"], "a", buffering=1)
LIMIT = 1 << 20
MULTI_LINE = {"CAPA", "RETR", "TOP"}
MULTI_LINE_WITHOUT_ARGUMENT = {"LIST", "UIDL", "AUTH"}


def record(port, session, line, tls):
    log.write(json.dumps({"port": port, "session": session, "line": line.rstrip(b"\r\n").decode("utf-8", "replace"),
                          "tls": tls}) + "\n")


async def relay(reader, writer, port, strip_stls, refuse_uidl, delay):
    session = next(session_numbers)
    upstream = None
    try:
        up_reader, upstream = await asyncio.open_connection("127.0.0.1", config["dovecot"], limit=LIMIT)
        greeting = await up_reader.readline()
        if delay:
            await asyncio.sleep(delay)
        writer.write(greeting)
        await writer.drain()
        tls = False
        while True:
            line = await reader.readline()
            if not line:
                break
            record(port, session, line, tls)
            words = line.split()
            verb = words[0].decode("ascii", "replace").upper() if words else ""
            if verb == "STLS":
                if strip_stls or tls:
                    writer.write(b"-ERR Unknown command.\r\n")
                    await writer.drain()
                else:
                    writer.write(b"+OK Begin TLS negotiation now.\r\n")
                    await writer.drain()
                    await writer.start_tls(context)
                    tls = True
                continue
            if verb == "UIDL" and refuse_uidl:
                writer.write(b"-ERR UIDL is not offered here.\r\n")
                await writer.drain()
                continue
            upstream.write(line)
            await upstream.drain()
            reply = await up_reader.readline()
            # SASL exchanges: "+ challenge" lines, each answered by one client line.
            while verb == "AUTH" and (reply.startswith(b"+ ") or reply.rstrip(b"\r\n") == b"+"):
                writer.write(reply)
                await writer.drain()
                answer = await reader.readline()
                if not answer:
                    return
                record(port, session, answer, tls)
                upstream.write(answer)
                await upstream.drain()
                reply = await up_reader.readline()
            if not reply:
                break
            writer.write(reply)
            multi = verb in MULTI_LINE or (verb in MULTI_LINE_WITHOUT_ARGUMENT and len(words) == 1)
            while multi and reply.startswith(b"+OK"):
                data = await up_reader.readline()
                if not data:
                    break
                capability = data.strip().upper()
                if verb == "CAPA" and ((capability == b"STLS" and (strip_stls or tls))
                                       or (capability == b"UIDL" and refuse_uidl)):
                    continue
                writer.write(data)
                if data == b".\r\n":
                    break
                if writer.transport.get_write_buffer_size() > LIMIT:
                    await writer.drain()
            await writer.drain()
            if verb == "QUIT":
                break
    except (OSError, ValueError, ssl.SSLError, asyncio.IncompleteReadError):
        pass
    finally:
        for w in (writer, upstream):
            if w is not None:
                w.close()


async def silent(reader, writer):
    while await reader.read(65536):
        pass
    writer.close()


async def main():
    global context
    tlsnames.wait_until_made(config["tls"])
    context = tlsnames.server_context(config["tls"])
    ports = config["ports"]
    servers = []
    for port, strip_stls, refuse_uidl, delay in ((ports["strip"], True, False, 0),
                                                 (ports["nouidl"], False, True, 0),
                                                 (ports["slow"], False, False, config["greeting_delay"])):
        def handler(r, w, port=port, strip_stls=strip_stls, refuse_uidl=refuse_uidl, delay=delay):
            return relay(r, w, port, strip_stls, refuse_uidl, delay)
        servers.append(await asyncio.start_server(handler, "127.0.0.1", port, limit=LIMIT))
    servers.append(await asyncio.start_server(silent, "127.0.0.1", ports["silent"]))
    # Backlog 0 holds exactly one connection that is never accepted; the kernel then drops every new SYN.
    stalled = socket.socket()
    stalled.bind(("127.0.0.1", ports["stalled"]))
    stalled.listen(0)
    held = socket.create_connection(("127.0.0.1", ports["stalled"]), 5)
    open(config["ready"], "w").close()
    try:
        await asyncio.Event().wait()
    finally:
        held.close()
        stalled.close()


asyncio.run(main())
EOF
}

start() {
    stop
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    run=$(mktemp -d /tmp/quorvane-servers.XXXXXX)
    chmod 755 "$run"
    echo "$run" >"$dir/server-dir"
    mkdir -p "$run/dovecot/run" "$run/dovecot/state" "$run/smtp/received" "$run/proxy" "$run/lib" "$run/tls"
    set -- $(free_ports 16)
    POP3_PORT=$1 POP3S_PORT=$2 SMTP_PORT=$3 SMTPS_PORT=$4 SMTP_HELO_PORT=$5
    POP3_STRIP_PORT=$6 POP3_NOUIDL_PORT=$7 POP3_SLOW_PORT=$8 SILENT_PORT=$9
    shift 9
    STALLED_PORT=$1 SMTP_LOGIN_PORT=$2 SMTP_PLAIN_PORT=$3 SMTP_CRAM_PORT=$4 SMTP_NOTLS_PORT=$5
    write_python
    : >"$run/smtp/log.jsonl"
    : >"$run/proxy/log.jsonl"

    cat >"$run/smtp/config.json" <<EOF
{"lib": "$run/lib", "tls": "$run/tls", "user": "$USER_NAME", "password": "$USER_PASSWORD",
 "received": "$run/smtp/received", "log": "$run/smtp/log.jsonl", "ready": "$run/smtp/ready",
 "size_limit": $SMTP_SIZE_LIMIT,
 "ports": {"smtp": $SMTP_PORT, "smtps": $SMTPS_PORT, "helo": $SMTP_HELO_PORT, "login": $SMTP_LOGIN_PORT,
           "plain": $SMTP_PLAIN_PORT, "cram": $SMTP_CRAM_PORT, "notls": $SMTP_NOTLS_PORT}}
EOF
    cat >"$run/proxy/config.json" <<EOF
{"lib": "$run/lib", "tls": "$run/tls", "log": "$run/proxy/log.jsonl", "ready": "$run/proxy/ready",
 "dovecot": $POP3_PORT, "greeting_delay": $GREETING_DELAY,
 "ports": {"strip": $POP3_STRIP_PORT, "nouidl": $POP3_NOUIDL_PORT, "slow": $POP3_SLOW_PORT,
           "silent": $SILENT_PORT, "stalled": $STALLED_PORT}}
EOF

    # The Python servers load while the certificates are made; they wait for tls/made.
    nohup "$PYTHON" "$run/smtp/smtpd.py" "$run/smtp/config.json" >"$run/smtp/smtpd.log" 2>&1 &
    echo $! >"$run/smtp/smtpd.pid"
    nohup "$PYTHON" "$run/proxy/proxy.py" "$run/proxy/config.json" >"$run/proxy/proxy.log" 2>&1 &
    echo $! >"$run/proxy/proxy.pid"
    if ! "$PYTHON" "$run/lib/certs.py" "$run/tls" "$NAME_A" "$NAME_B" "$NAME_DISORDER" "$NAME_NOCHAIN" "$NAME_EXPIRED"; then
        echo "test servers: could not make the certificates" >&2
        stop
        exit 1
    fi
    write_dovecot_conf
    dovecot -c "$run/dovecot/dovecot.conf"

    # The stalled port is never connected to here: its ready file says it is set up.
    if ! wait_file "$run/smtp/ready" "$run/smtp/smtpd.pid" || ! wait_file "$run/proxy/ready" "$run/proxy/proxy.pid" ||
        ! late=$(wait_ports $POP3_PORT $POP3S_PORT $SMTP_PORT $SMTPS_PORT $SMTP_HELO_PORT $SMTP_LOGIN_PORT \
            $SMTP_PLAIN_PORT $SMTP_CRAM_PORT $SMTP_NOTLS_PORT $POP3_STRIP_PORT $POP3_NOUIDL_PORT $POP3_SLOW_PORT \
            $SILENT_PORT); then
        echo "test servers did not start (port ${late:-?}); logs:" >&2
        tail -n 20 "$run/dovecot/dovecot.log" "$run/smtp/smtpd.log" "$run/proxy/proxy.log" >&2 2>/dev/null || true
        stop
        exit 1
    fi
    cat >"$dir/servers.env" <<EOF
HOST=127.0.0.1
POP3_PORT=$POP3_PORT
POP3S_PORT=$POP3S_PORT
POP3_STRIP_PORT=$POP3_STRIP_PORT
POP3_NOUIDL_PORT=$POP3_NOUIDL_PORT
POP3_SLOW_PORT=$POP3_SLOW_PORT
GREETING_DELAY=$GREETING_DELAY
SILENT_PORT=$SILENT_PORT
STALLED_PORT=$STALLED_PORT
SMTP_PORT=$SMTP_PORT
SMTPS_PORT=$SMTPS_PORT
SMTP_HELO_PORT=$SMTP_HELO_PORT
SMTP_LOGIN_PORT=$SMTP_LOGIN_PORT
SMTP_PLAIN_PORT=$SMTP_PLAIN_PORT
SMTP_CRAM_PORT=$SMTP_CRAM_PORT
SMTP_NOTLS_PORT=$SMTP_NOTLS_PORT
SMTP_SIZE_LIMIT=$SMTP_SIZE_LIMIT
USER=$USER_NAME
PASSWORD=$USER_PASSWORD
BENCH_USER=bench
CERT=$run/tls/trusted.pem
CA_CERT=$run/tls/ca.pem
TLS_NAME_A=$NAME_A
TLS_NAME_B=$NAME_B
TLS_NAME_DISORDER=$NAME_DISORDER
TLS_NAME_NOCHAIN=$NAME_NOCHAIN
TLS_NAME_EXPIRED=$NAME_EXPIRED
TLS_NAME_UNKNOWN=$NAME_UNKNOWN
MAILDIR=$run/mail/$USER_NAME/Maildir
BENCH_MAILDIR=$run/mail/bench/Maildir
MAIL_UID=$MAIL_UID
SMTP_RECEIVED=$run/smtp/received
SMTP_LOG=$run/smtp/log.jsonl
POP3_PROXY_LOG=$run/proxy/log.jsonl
SERVER_DIR=$run
DOVECOT_PID=$(cat "$run/dovecot/run/master.pid")
SMTPD_PID=$(cat "$run/smtp/smtpd.pid")
PROXY_PID=$(cat "$run/proxy/proxy.pid")
EOF
    echo "test servers in $run: POP3 $POP3_PORT (STLS), POP3S $POP3S_PORT, SMTP $SMTP_PORT (STARTTLS)," \
        "SMTPS $SMTPS_PORT, proxies and more; settings in $dir/servers.env"
}

stop() {
    [ -d "$dir" ] || return 0
    run=$(cat "$dir/server-dir" 2>/dev/null || true)
    if [ -n "$run" ] && [ -d "$run" ]; then
        stop_pid_file "$run/smtp/smtpd.pid"
        stop_pid_file "$run/proxy/proxy.pid"
        stop_pid_file "$run/dovecot/run/master.pid"
        # Only ever a folder this script made.
        case "$run" in /tmp/quorvane-servers.*) rm -rf "$run" ;; esac
    fi
    rm -f "$dir/servers.env" "$dir/server-dir"
}

status() {
    [ -f "$dir/servers.env" ] || exit 1
    for key in DOVECOT_PID SMTPD_PID PROXY_PID; do
        pid_alive "$(sed -n "s/^$key=//p" "$dir/servers.env")" || exit 1
    done
}

case "$cmd" in
start) start ;;
stop) stop ;;
status) status ;;
put) put_messages "$@" ;;
*)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
