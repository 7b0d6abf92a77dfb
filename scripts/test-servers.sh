#!/bin/sh
# Local mail servers for the transport tests, on 127.0.0.1, run as root without systemd:
# Dovecot (POP3 with STLS, and POP3 over implicit TLS) and aiosmtpd (SMTP with STARTTLS, SMTP over
# implicit TLS, and an SMTP server that refuses EHLO). Both use one self-signed certificate.
#
#   test-servers.sh start DIR        fresh DIR, certificate, configuration, start both; writes DIR/servers.env
#   test-servers.sh stop DIR         stop both (safe to call when nothing runs)
#   test-servers.sh put DIR FILE...  put message files into the test account's POP3 mailbox
#   test-servers.sh status DIR       exit 0 when both servers run
#
# DIR/servers.env holds KEY=VALUE lines the tests read: ports, account, certificate, mailbox and the
# folder where the SMTP server stores what it received (N.eml raw, N.json summary, N.partK payloads).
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

wait_port() {
    "$PYTHON" - "$1" <<'EOF'
import socket, sys, time
port = int(sys.argv[1])
for _ in range(200):
    try:
        socket.create_connection(("127.0.0.1", port), 0.5).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
EOF
}

put_messages() {
    maildir="$dir/mail/$USER_NAME/Maildir"
    [ -d "$maildir/new" ] || { echo "no mailbox under $dir (not started?)" >&2; exit 1; }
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
    cat >"$dir/dovecot/dovecot.conf" <<EOF
protocols = pop3
listen = 127.0.0.1
base_dir = $dir/dovecot/run
state_dir = $dir/dovecot/state
log_path = $dir/dovecot/dovecot.log
info_log_path = $dir/dovecot/dovecot.log
ssl = yes
ssl_cert = <$dir/cert.pem
ssl_key = <$dir/key.pem
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
login_trusted_networks = 127.0.0.0/8
first_valid_uid = 1
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
passdb {
  driver = passwd-file
  args = $dir/dovecot/users
}
userdb {
  driver = passwd-file
  args = $dir/dovecot/users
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
    for u in "$USER_NAME" bench; do
        echo "$u:{PLAIN}$USER_PASSWORD:$MAIL_UID:$MAIL_UID::$dir/mail/$u" >>"$dir/dovecot/users"
        mkdir -p "$dir/mail/$u/Maildir/new" "$dir/mail/$u/Maildir/cur" "$dir/mail/$u/Maildir/tmp"
    done
    chown -R "$MAIL_UID:$MAIL_UID" "$dir/mail"
}

write_smtpd() {
    cat >"$dir/smtp/smtpd.py" <<'EOF'
# SMTP servers for the tests: STARTTLS + AUTH, implicit TLS + AUTH, and one refusing EHLO.
# Every message is stored as N.eml (raw), N.json (envelope, headers, parts) and N.partK (decoded parts).
import asyncio, email, email.policy, json, os, signal, ssl, sys, threading
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

(cert, key, user, password, store, port_tls, port_implicit, port_helo, ready) = sys.argv[1:]
lock = threading.Lock()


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
                       "auth_login": login,
                       "tls": server.transport.get_extra_info("ssl_object") is not None,
                       "subject": str(msg.get("Subject", "")), "from": str(msg.get("From", "")),
                       "to": str(msg.get("To", "")), "content_type": msg.get_content_type(), "parts": parts}
            tmp = os.path.join(store, "%d.json.tmp" % n)
            with open(tmp, "w") as f:
                json.dump(summary, f)
            os.rename(tmp, os.path.join(store, "%d.json" % n))
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
            and auth_data.password.decode() == password:
        return AuthResult(success=True, auth_data=auth_data)
    # handled=False: the server itself answers 535; with True it never replies.
    return AuthResult(success=False, handled=False)


class NoEhloSMTP(SMTP):
    async def smtp_EHLO(self, arg):
        await self.push("502 5.5.1 EHLO not supported here")


class NoEhloController(Controller):
    def factory(self):
        return NoEhloSMTP(self.handler, **self.SMTP_kwargs)


ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(cert, key)
common = dict(authenticator=authenticator, auth_require_tls=False, server_hostname="127.0.0.1")
servers = [
    Controller(Store(), "127.0.0.1", int(port_tls), tls_context=ctx, **common),
    Controller(Store(), "127.0.0.1", int(port_implicit), ssl_context=ctx, **common),
    NoEhloController(Store(), "127.0.0.1", int(port_helo), **common),
]
for s in servers:
    s.start()
open(ready, "w").close()
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *a: stop.set())
signal.signal(signal.SIGINT, lambda *a: stop.set())
while not stop.wait(1.0):
    pass
for s in servers:
    s.stop()
EOF
}

start() {
    stop
    rm -rf "$dir"
    mkdir -p "$dir/dovecot/run" "$dir/dovecot/state" "$dir/smtp/received"
    dir=$(cd "$dir" && pwd)
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=localhost \
        -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
        -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
    set -- $(free_ports 5)
    POP3_PORT=$1 POP3S_PORT=$2 SMTP_PORT=$3 SMTPS_PORT=$4 SMTP_HELO_PORT=$5
    write_dovecot_conf
    write_smtpd

    dovecot -c "$dir/dovecot/dovecot.conf"
    nohup "$PYTHON" "$dir/smtp/smtpd.py" "$dir/cert.pem" "$dir/key.pem" "$USER_NAME" "$USER_PASSWORD" \
        "$dir/smtp/received" "$SMTP_PORT" "$SMTPS_PORT" "$SMTP_HELO_PORT" "$dir/smtp/ready" \
        >"$dir/smtp/smtpd.log" 2>&1 &
    echo $! >"$dir/smtp/smtpd.pid"

    n=0
    while [ ! -f "$dir/smtp/ready" ] && [ $n -lt 200 ] && pid_alive "$(cat "$dir/smtp/smtpd.pid")"; do
        sleep 0.05
        n=$((n + 1))
    done
    for p in $POP3_PORT $POP3S_PORT $SMTP_PORT $SMTPS_PORT $SMTP_HELO_PORT; do
        if ! wait_port "$p"; then
            echo "test servers: port $p did not open; see $dir/dovecot/dovecot.log and $dir/smtp/smtpd.log" >&2
            stop
            exit 1
        fi
    done
    cat >"$dir/servers.env" <<EOF
HOST=127.0.0.1
POP3_PORT=$POP3_PORT
POP3S_PORT=$POP3S_PORT
SMTP_PORT=$SMTP_PORT
SMTPS_PORT=$SMTPS_PORT
SMTP_HELO_PORT=$SMTP_HELO_PORT
USER=$USER_NAME
PASSWORD=$USER_PASSWORD
BENCH_USER=bench
CERT=$dir/cert.pem
MAILDIR=$dir/mail/$USER_NAME/Maildir
BENCH_MAILDIR=$dir/mail/bench/Maildir
MAIL_UID=$MAIL_UID
SMTP_RECEIVED=$dir/smtp/received
DOVECOT_PID=$(cat "$dir/dovecot/run/master.pid")
SMTPD_PID=$(cat "$dir/smtp/smtpd.pid")
EOF
    echo "test servers: POP3 $POP3_PORT (STLS), POP3S $POP3S_PORT, SMTP $SMTP_PORT (STARTTLS)," \
        "SMTPS $SMTPS_PORT, SMTP without EHLO $SMTP_HELO_PORT; settings in $dir/servers.env"
}

stop() {
    [ -d "$dir" ] || return 0
    stop_pid_file "$dir/dovecot/run/master.pid"
    stop_pid_file "$dir/smtp/smtpd.pid"
    rm -f "$dir/servers.env"
}

status() {
    [ -f "$dir/servers.env" ] || exit 1
    pid_alive "$(cat "$dir/dovecot/run/master.pid" 2>/dev/null || true)" || exit 1
    pid_alive "$(cat "$dir/smtp/smtpd.pid" 2>/dev/null || true)" || exit 1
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
