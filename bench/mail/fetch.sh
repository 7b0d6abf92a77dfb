#!/bin/sh
# "&Get" into the mail store against the local Dovecot: 2,000 messages of about 5 KB fetched (scan, download,
# store) by fetch_bench into a fresh store vs fetchmail retrieving the same messages, RUNS rounds (default 3),
# taking turns to go first, both over STARTTLS checked against the test CA (goal: at most 2 times fetchmail's
# wall time). Then 10,000 messages: the second "&Get" over messages already held (half live mails, half
# tombstones), as time per message.
# Usage: sh bench/mail/fetch.sh [BUILD_DIR]   (as root; installs fetchmail when missing)
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-build}
runs=${RUNS:-3}
command -v fetchmail >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y --no-install-recommends fetchmail >/dev/null; }
cmake --build "$build" --target fetch_bench >/dev/null

dir=$(mktemp -d)
export XDG_RUNTIME_DIR="$dir" FETCHMAILHOME="$dir"
trap 'sh "$root/scripts/test-servers.sh" stop "$dir/servers"; rm -rf "$dir"' EXIT INT TERM
sh scripts/test-servers.sh start "$dir/servers" >/dev/null
. "$dir/servers/servers.env"

fill() {
    /usr/bin/python3 - "$BENCH_MAILDIR/new" "$1" <<'PY'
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
}

cat >"$dir/fetchmailrc" <<RC
poll localhost protocol POP3 port $POP3_PORT
    user "$BENCH_USER" password "$PASSWORD" keep fetchall sslproto 'tls1.2+' sslcertck sslcertfile "$CA_CERT"
RC
chmod 600 "$dir/fetchmailrc"

ours() {
    rm -rf "$dir/program"
    start=$(date +%s.%N)
    out=$("$build/bench/mail/fetch_bench" "$HOST" "$POP3_PORT" "$BENCH_USER" "$PASSWORD" "$CA_CERT" "$dir/program")
    end=$(date +%s.%N)
    set -- $out
    [ "$1" = "$count" ] || { echo "fetch_bench stored $1 messages" >&2; exit 1; }
    echo "$end $start $2 $3" | awk '{printf "%.3f %.3f %.3f\n", $1 - $2, $3, $4}' >>"$dir/ours.times"
}

theirs() {
    rm -f "$dir/fetched.bsmtp"
    start=$(date +%s.%N)
    fetchmail -f "$dir/fetchmailrc" --bsmtp "$dir/fetched.bsmtp" --nosyslog -s
    end=$(date +%s.%N)
    fetched=$(grep -c '^MAIL FROM' "$dir/fetched.bsmtp")
    [ "$fetched" = "$count" ] || { echo "fetchmail retrieved $fetched messages" >&2; exit 1; }
    echo "$end $start" | awk '{printf "%.3f\n", $1 - $2}' >>"$dir/theirs.times"
}

count=2000
fill $count
: >"$dir/ours.times"
: >"$dir/theirs.times"
i=0
while [ $i -lt "$runs" ]; do
    if [ $((i % 2)) -eq 0 ]; then ours; theirs; else theirs; ours; fi
    i=$((i + 1))
    echo "round $i: quorvane first run $(tail -n 1 "$dir/ours.times" | cut -d' ' -f2) s (process" \
        "$(tail -n 1 "$dir/ours.times" | cut -d' ' -f1) s), fetchmail $(tail -n 1 "$dir/theirs.times") s"
done
/usr/bin/python3 - "$dir/ours.times" "$dir/theirs.times" <<'PY'
import statistics, sys
ours = [float(l.split()[1]) for l in open(sys.argv[1])]
process = [float(l.split()[0]) for l in open(sys.argv[1])]
theirs = [float(l) for l in open(sys.argv[2])]
print("2000 messages: quorvane fetch median %.3f s (process %.3f s), fetchmail median %.3f s, ratio %.2f (goal <= 2)"
      % (statistics.median(ours), statistics.median(process), statistics.median(theirs),
         statistics.median(ours) / statistics.median(theirs)))
PY

# The second "&Get" over 10,000 held messages.
rm -f "$BENCH_MAILDIR"/new/* "$BENCH_MAILDIR"/cur/*
count=10000
fill $count
: >"$dir/ours.times"
ours
set -- $(cat "$dir/ours.times")
echo "10000 messages: first run $2 s; second run over held messages $3 s," \
    "$(echo "$3" | awk '{printf "%.3f", $1 * 1000 / 10000}') ms per message"
