#!/bin/sh
# Fills the local Dovecot with 2,000 messages of about 5 KB, then times retrieving all of them with our
# POP3 client and with fetchmail against the same server in the same run.
# Usage: sh bench/mail/run.sh [BUILD_DIR]   (as root; installs fetchmail when missing)
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-build}
count=2000
command -v fetchmail >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y --no-install-recommends fetchmail >/dev/null; }
cmake --build "$build" --target mail_bench >/dev/null

# Our own files (fetchmail's settings and output) stay private; the servers keep theirs in a folder of their own.
dir=$(mktemp -d)
trap 'sh "$root/scripts/test-servers.sh" stop "$dir/servers"; rm -rf "$dir"' EXIT INT TERM
sh scripts/test-servers.sh start "$dir/servers" >/dev/null
. "$dir/servers/servers.env"

# 2,000 messages of about 5 KB in the bench account's mailbox.
/usr/bin/python3 - "$BENCH_MAILDIR/new" "$count" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
line = "Order line with some text to make the message about five kilobytes long.\r\n"
for i in range(count):
    body = "".join("%04d %s" % (n, line) for n in range(66))
    msg = ("From: Shop <orders@shop.example>\r\nTo: seller@example.com\r\nSubject: Order %d\r\n"
           "Date: Mon, 07 Dec 2026 10:11:12 +0000\r\nMessage-ID: <%d@shop.example>\r\n\r\n%s" % (i, i, body))
    with open(os.path.join(folder, "%d.bench:2," % i), "w", newline="") as f:
        f.write(msg)
PY
chown -R "$MAIL_UID" "$BENCH_MAILDIR"

ours=$("$build/bench/mail/mail_bench" "$HOST" "$POP3_PORT" "$BENCH_USER" "$PASSWORD" "$CERT")
set -- $ours
ours_count=$1; ours_bytes=$2; ours_time=$3

# fetchmail against the same server, writing every message to one file (no delivery program per message).
cat >"$dir/fetchmailrc" <<RC
poll $HOST protocol POP3 port $POP3_PORT
    user "$BENCH_USER" password "$PASSWORD" keep fetchall sslproto ''
RC
chmod 600 "$dir/fetchmailrc"
start=$(date +%s.%N)
FETCHMAILHOME="$dir" fetchmail -f "$dir/fetchmailrc" --bsmtp "$dir/fetched.bsmtp" --nosyslog -s >/dev/null 2>"$dir/fetchmail.err" ||
    { cat "$dir/fetchmail.err" >&2; exit 1; }
end=$(date +%s.%N)
theirs_count=$(grep -c '^MAIL FROM' "$dir/fetched.bsmtp")
/usr/bin/python3 - "$ours_count" "$ours_bytes" "$ours_time" "$theirs_count" "$start" "$end" <<'PY'
import sys
n, b, t, tn, s, e = sys.argv[1:]
theirs = float(e) - float(s)
print("retrieve %s messages (%s bytes): quorvane %.3f s, fetchmail %.3f s (%s messages), ratio %.2f (goal <= 1.5)"
      % (n, b, float(t), theirs, tn, float(t) / theirs))
PY
