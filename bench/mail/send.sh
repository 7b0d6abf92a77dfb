#!/bin/sh
# Sends a 50 MB attachment to the local aiosmtpd over STARTTLS with our client (from the file: the message is
# written to a temporary file and streamed) and with curl --upload-file of the same message already encoded.
# Prints wall time and peak resident memory (getrusage) of both, median of a few rounds.
# Usage: sh bench/mail/send.sh [BUILD_DIR]   (as root)
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-build}
runs=${RUNS:-3}
cmake --build "$build" --target send_bench >/dev/null

dir=$(mktemp -d)
trap 'sh "$root/scripts/test-servers.sh" stop "$dir/servers" >/dev/null 2>&1; rm -rf "$dir"' EXIT INT TERM
sh scripts/test-servers.sh start "$dir/servers" >/dev/null
. "$dir/servers/servers.env"

head -c 52428800 /dev/urandom >"$dir/download.bin"
"$build/bench/mail/send_bench" "$HOST" "$SMTP_PORT" "$USER" "$PASSWORD" "$CERT" "$dir/download.bin" \
    --write-eml "$dir/message.eml"
# curl reads the log-in from a file, not from its command line.
printf 'machine %s login %s password %s\n' "$HOST" "$USER" "$PASSWORD" >"$dir/netrc"
chmod 600 "$dir/netrc"

# Runs a command, prints "seconds peak-kB" of it alone.
measure() {
    /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print("%.3f %d" % (time.monotonic() - start, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PY
}

: >"$dir/ours"
: >"$dir/theirs"
i=0
while [ $i -lt "$runs" ]; do
    measure "$build/bench/mail/send_bench" "$HOST" "$SMTP_PORT" "$USER" "$PASSWORD" "$CERT" "$dir/download.bin" >>"$dir/ours"
    measure curl -s --ssl-reqd --cacert "$CERT" --netrc-file "$dir/netrc" \
        --mail-from sales@vendor.example --mail-rcpt buyer@customer.example \
        --upload-file "$dir/message.eml" "smtp://$HOST:$SMTP_PORT" >>"$dir/theirs"
    i=$((i + 1))
done

/usr/bin/python3 - "$dir/ours" "$dir/theirs" "$(stat -c %s "$dir/message.eml")" <<'PY'
import statistics, sys
def load(path):
    rows = [line.split() for line in open(path) if line.strip()]
    return [float(r[0]) for r in rows], [int(r[1]) for r in rows]
ot, om = load(sys.argv[1]); tt, tm = load(sys.argv[2])
print("send a 50 MB attachment (message of %s bytes) over STARTTLS:" % sys.argv[3])
print("  quorvane from the file   median %.3f s, peak RSS %.1f MB" % (statistics.median(ot), max(om) / 1024))
print("  curl --upload-file .eml  median %.3f s, peak RSS %.1f MB" % (statistics.median(tt), max(tm) / 1024))
print("  time ratio %.2f (goal <= 1.5), our RSS %.1f MB (goal <= 100 MB)" %
      (statistics.median(ot) / statistics.median(tt), max(om) / 1024))
PY
