#!/bin/sh
# Fills the local Dovecot with 2,000 messages of about 5 KB, then times retrieving all of them with our POP3
# client and with fetchmail against the same server in the same run: RUNS rounds (default 5), the two taking
# turns to go first, both over STARTTLS with the certificate checked against the test CA. Prints each round,
# then the median and spread (lowest to highest) of each, wall and processor time of the whole process, and
# the ratio of the medians (goal: wall time at most 1.5 times fetchmail's).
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
export XDG_RUNTIME_DIR="$dir" FETCHMAILHOME="$dir"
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

# Runs a command, its output to $1; appends "wall-seconds cpu-seconds" (user + system) of the process to $2.
# The processor time says more than the wall time on a machine busy with other work.
measure() {
    /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys, time
out, times, command = sys.argv[1], sys.argv[2], sys.argv[3:]
before = resource.getrusage(resource.RUSAGE_CHILDREN)
start = time.monotonic()
with open(out, "wb") as f:
    code = subprocess.run(command, stdout=f, stderr=subprocess.PIPE).returncode
wall = time.monotonic() - start
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
with open(times, "a") as f:
    f.write("%.3f %.3f\n" % (wall, cpu))
sys.exit(code)
PY
}

ours() {
    measure "$dir/ours.out" "$dir/ours.times" \
        "$build/bench/mail/mail_bench" "$HOST" "$POP3_PORT" "$BENCH_USER" "$PASSWORD" "$CA_CERT"
    set -- $(cat "$dir/ours.out")
    [ "${1:-}" = "$count" ] || { echo "our client retrieved ${1:-no} messages" >&2; exit 1; }
    echo "$2" >"$dir/ours.bytes"
}

theirs() {
    rm -f "$dir/fetched.bsmtp"
    measure "$dir/fetchmail.out" "$dir/theirs.times" \
        fetchmail -f "$dir/fetchmailrc" --bsmtp "$dir/fetched.bsmtp" --nosyslog -s
    fetched=$(grep -c '^MAIL FROM' "$dir/fetched.bsmtp")
    [ "$fetched" = "$count" ] || { echo "fetchmail retrieved $fetched messages" >&2; exit 1; }
}

: >"$dir/ours.times"
: >"$dir/theirs.times"
i=0
while [ $i -lt "$runs" ]; do
    if [ $((i % 2)) -eq 0 ]; then ours; theirs; else theirs; ours; fi
    i=$((i + 1))
    echo "round $i: quorvane $(tail -n 1 "$dir/ours.times" | cut -d' ' -f1) s," \
        "fetchmail $(tail -n 1 "$dir/theirs.times" | cut -d' ' -f1) s"
done

/usr/bin/python3 - "$dir/ours.times" "$dir/theirs.times" "$count" "$(cat "$dir/ours.bytes")" <<'PY'
import statistics, sys
ours = [tuple(map(float, line.split())) for line in open(sys.argv[1])]
theirs = [tuple(map(float, line.split())) for line in open(sys.argv[2])]
count, size = sys.argv[3], sys.argv[4]


def describe(values):
    return "median %.3f s (%.3f to %.3f)" % (statistics.median(values), min(values), max(values))


print("retrieve %s messages (%s bytes) over STARTTLS, %d rounds, whole process:" % (count, size, len(ours)))
for name, times in (("quorvane ", ours), ("fetchmail", theirs)):
    print("  %s wall %s, processor %s" % (name, describe([t[0] for t in times]), describe([t[1] for t in times])))
for what, k in (("wall", 0), ("processor", 1)):
    ratio = statistics.median([t[k] for t in ours]) / statistics.median([t[k] for t in theirs])
    print("  ratio of %s medians %.2f%s" % (what, ratio, " (goal <= 1.5)" if k == 0 else ""))
PY
