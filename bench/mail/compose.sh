#!/bin/sh
# A mailing to 1,000 recipients through the compose window (one "&Send": one log-in, 1,000 messages, one
# log-out) to the local aiosmtpd over STARTTLS, against a Python smtplib loop sending the same messages (the
# bytes our client sent, each with its own To line) over one connection. RUNS rounds (default 3), the two taking
# turns to go first; our send once with "SaveToOutMailBox" off and once with it on each round. The server's
# received folder is emptied before every timed send, so each starts from the same server state.
# Prints each round, then median and spread (lowest to highest) of each, and the ratio of the medians
# (goal: our send with "SaveToOutMailBox" off at most 1.5 times the smtplib loop).
# Usage: sh bench/mail/compose.sh [BUILD_DIR]   (as root)
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-build}
runs=${RUNS:-3}
count=${COUNT:-1000}
cmake --build "$build" --target compose_bench >/dev/null

dir=$(mktemp -d)
export XDG_RUNTIME_DIR="$dir"
trap 'sh "$root/scripts/test-servers.sh" stop "$dir/servers" >/dev/null 2>&1; rm -rf "$dir"' EXIT INT TERM
sh scripts/test-servers.sh start "$dir/servers" >/dev/null
. "$dir/servers/servers.env"

empty_received() { find "$SMTP_RECEIVED" -mindepth 1 -delete; }

# ours SAVE: appends "seconds" of the send alone to $dir/ours-SAVE.times.
ours() {
    empty_received
    set -- "$1" $("$build/bench/mail/compose_bench" "$HOST" "$SMTP_PORT" "$USER" "$PASSWORD" "$CERT" "$count" "$1")
    [ "${3:-}" = "$count" ] || { echo "compose_bench sent ${3:-nothing}" >&2; exit 1; }
    want=0
    [ "$1" = 1 ] && want=$count
    [ "$4" = "$want" ] || { echo "compose_bench stored $4 sent copies, expected $want" >&2; exit 1; }
    arrived=$(find "$SMTP_RECEIVED" -name '*.json' | wc -l)
    [ "$arrived" = "$count" ] || { echo "the server received $arrived of our messages" >&2; exit 1; }
    # The first message is the one the smtplib loop sends, readdressed.
    [ -f "$dir/message.eml" ] || cp "$SMTP_RECEIVED/1.eml" "$dir/message.eml"
    echo "$2" >>"$dir/ours-$1.times"
}

theirs() {
    empty_received
    /usr/bin/python3 - "$HOST" "$SMTP_PORT" "$USER" "$PASSWORD" "$CERT" "$count" "$dir/message.eml" \
        >>"$dir/theirs.times" <<'PY'
import re, smtplib, ssl, sys, time
host, port, user, password, ca, count, template = sys.argv[1:8]
count = int(count)
raw = open(template, "rb").read()
to = re.compile(rb"^To:.*?\r\n(?![ \t])", re.M | re.S)
messages = [to.sub(b"To: \"Buyer %d\" <buyer%d@customer.example>\r\n" % (i, i), raw, count=1)
            for i in range(count)]
start = time.monotonic()
with smtplib.SMTP(host, int(port)) as s:
    s.starttls(context=ssl.create_default_context(cafile=ca))
    s.login(user, password)
    for i, message in enumerate(messages):
        s.sendmail("sam@vendor.example", ["buyer%d@customer.example" % i], message)
print("%.3f" % (time.monotonic() - start))
PY
    arrived=$(find "$SMTP_RECEIVED" -name '*.json' | wc -l)
    [ "$arrived" = "$count" ] || { echo "the server received $arrived of smtplib's messages" >&2; exit 1; }
}

: >"$dir/ours-0.times"
: >"$dir/ours-1.times"
: >"$dir/theirs.times"
# Our first send provides the message smtplib sends; it is not counted.
ours 0
: >"$dir/ours-0.times"
i=0
while [ $i -lt "$runs" ]; do
    if [ $((i % 2)) -eq 0 ]; then ours 0; theirs; else theirs; ours 0; fi
    ours 1
    i=$((i + 1))
    echo "round $i: quorvane $(tail -n 1 "$dir/ours-0.times") s, with sent copies $(tail -n 1 "$dir/ours-1.times") s," \
        "smtplib $(tail -n 1 "$dir/theirs.times") s"
done

/usr/bin/python3 - "$dir/ours-0.times" "$dir/ours-1.times" "$dir/theirs.times" "$count" \
    "$(stat -c %s "$dir/message.eml")" <<'PY'
import statistics, sys
ours, copies, theirs = ([float(l) for l in open(p) if l.strip()] for p in sys.argv[1:4])
count, size = sys.argv[4], sys.argv[5]


def describe(values):
    return "median %.3f s (%.3f to %.3f)" % (statistics.median(values), min(values), max(values))


print("mailing to %s recipients (messages of %s bytes) over STARTTLS, one log-in, %d rounds:" % (count, size, len(ours)))
print("  quorvane compose, no sent copies    %s" % describe(ours))
print("  quorvane compose, sent copies kept  %s" % describe(copies))
print("  python smtplib, one connection      %s" % describe(theirs))
print("  ratio of medians %.2f (goal <= 1.5); with sent copies %.2f"
      % (statistics.median(ours) / statistics.median(theirs), statistics.median(copies) / statistics.median(theirs)))
PY
