#!/bin/sh
# Fills the local Dovecot with 2,000 messages of about 5 KB, then times retrieving all of them with our POP3
# client and with fetchmail against the same server in the same run: RUNS rounds (default 5), the two taking
# turns to go first, both over STARTTLS with the certificate checked against the test CA. Prints each round,
# then the median and spread (lowest to highest) of each and the ratio of the medians (goal: at most 1.5).
# Usage: sh bench/mail/run.sh [BUILD_DIR]   (as root; installs fetchmail when missing)
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-build}
runs=${RUNS:-5}
count=2000
command -v fetchmail >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y --no-install-recommends fetchmail >/dev/null; }
cmake --build "$build" --target mail_bench >/dev/null

# Our own files (fetchmail's settings and output) stay private; the servers keep theirs in a folder of their own.
dir=$(mktemp -d)
export XDG_RUNTIME_DIR="$dir"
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

# fetchmail writes every message to one file (no delivery program per message). It checks the certificate
# against the name it polls and takes no address: "localhost" is among the default certificate's names.
cat >"$dir/fetchmailrc" <<RC
poll localhost protocol POP3 port $POP3_PORT
    user "$BENCH_USER" password "$PASSWORD" keep fetchall sslproto 'tls1.2+' sslcertck sslcertfile "$CA_CERT"
RC
chmod 600 "$dir/fetchmailrc"

ours() {
    set -- $("$build/bench/mail/mail_bench" "$HOST" "$POP3_PORT" "$BENCH_USER" "$PASSWORD" "$CA_CERT")
    [ "$1" = "$count" ] || { echo "our client retrieved ${1:-no} messages" >&2; exit 1; }
    echo "$3" >>"$dir/ours.times"
    echo "$2" >"$dir/ours.bytes"
}

theirs() {
    rm -f "$dir/fetched.bsmtp"
    start=$(date +%s.%N)
    FETCHMAILHOME="$dir" fetchmail -f "$dir/fetchmailrc" --bsmtp "$dir/fetched.bsmtp" --nosyslog -s \
        >/dev/null 2>"$dir/fetchmail.err" || { cat "$dir/fetchmail.err" >&2; exit 1; }
    end=$(date +%s.%N)
    fetched=$(grep -c '^MAIL FROM' "$dir/fetched.bsmtp")
    [ "$fetched" = "$count" ] || { echo "fetchmail retrieved $fetched messages" >&2; exit 1; }
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }' >>"$dir/theirs.times"
}

: >"$dir/ours.times"
: >"$dir/theirs.times"
i=0
while [ $i -lt "$runs" ]; do
    if [ $((i % 2)) -eq 0 ]; then ours; theirs; else theirs; ours; fi
    i=$((i + 1))
    echo "round $i: quorvane $(tail -n 1 "$dir/ours.times") s, fetchmail $(tail -n 1 "$dir/theirs.times") s"
done

/usr/bin/python3 - "$dir/ours.times" "$dir/theirs.times" "$count" "$(cat "$dir/ours.bytes")" <<'PY'
import statistics, sys
ours = [float(x) for x in open(sys.argv[1])]
theirs = [float(x) for x in open(sys.argv[2])]
count, size = sys.argv[3], sys.argv[4]
describe = lambda t: "median %.3f s (%.3f to %.3f, %d runs)" % (statistics.median(t), min(t), max(t), len(t))
print("retrieve %s messages (%s bytes) over STARTTLS:" % (count, size))
print("  quorvane  " + describe(ours))
print("  fetchmail " + describe(theirs))
print("  ratio of medians %.2f (goal <= 1.5)" % (statistics.median(ours) / statistics.median(theirs)))
PY
