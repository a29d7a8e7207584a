#!/usr/bin/env bash
# Our POP3 client next to curl's against the sandbox's Dovecot on loopback:
# (1) RETR of one 50 MB message, ours decoding its Base64 attachment into a
# file, curl writing the raw message to /dev/null, in plain text and over
# TLS from the first byte (pop3s, the sandbox's CA); (2) RETR of one 50 MB
# UTF-8 text message, ours also converting the text for the window; (3)
# 1,000 messages of about 5 KB in one session, curl reusing one connection
# for all its URLs.
#
#   bench/pop3_bench.sh BUILD_DIR [RUNS]
#
# Uses the sandbox named by POCHTA_SERVERS_ENV, or starts one of its own
# (scripts/servers.sh, root) and stops it on exit. The account's password
# reaches curl through its standard input, never its command line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-3}
bench="$build/bench/pop3_bench"

state=
tmp=$(mktemp -d)
cleanup() {
  rm -rf "$tmp"
  if [ -n "$state" ]; then "$root/scripts/servers.sh" stop "$state" >/dev/null; fi
}
trap cleanup EXIT
env_file=${POCHTA_SERVERS_ENV:-}
if [ -z "$env_file" ]; then
  state=$(mktemp -u /tmp/pochta-bench-XXXXXX)
  "$root/scripts/servers.sh" start "$state" >/dev/null
  env_file="$state/servers.env"
fi
# shellcheck disable=SC1090
. "$env_file"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.4f", b - a }'; }
# curl with the account from its standard input; the URLs follow.
curl_pop3() {
  printf 'user = "%s:%s"\n' "$POCHTA_MAIL_USER" "$POCHTA_MAIL_PASSWORD" |
    curl -s -K - "$@" >/dev/null
}
url="pop3://$POCHTA_HOST:$POCHTA_POP3_PORT"

# Prints "ours curl" seconds for each run.
measure() {  # step curl-argument...
  local step=$1 start ours theirs
  shift
  # One untimed round first: Dovecot indexes a new message on its first read.
  TMPDIR="$tmp" "$bench" "$env_file" "$step" >/dev/null
  curl_pop3 "$@"
  for _ in $(seq "$runs"); do
    start=$(now); TMPDIR="$tmp" "$bench" "$env_file" "$step" >/dev/null; ours=$(since "$start")
    start=$(now); curl_pop3 "$@"; theirs=$(since "$start")
    echo "$ours $theirs"
  done
}

report() {  # title unit-count results...
  local title=$1 count=$2
  shift 2
  printf '%s\n' "$@" | awk -v title="$title" -v count="$count" '
    { o[NR] = $1; c[NR] = $2 }
    END {
      printf "%s (%d runs)\n", title, NR
      for (i = 1; i <= NR; i++) {
        if (count > 1) printf "  run %d: ours %.3f s (%.0f msg/s), curl %.3f s (%.0f msg/s), ours/curl time %.2f\n", i, o[i], count / o[i], c[i], count / c[i], o[i] / c[i]
        else printf "  run %d: ours %.3f s, curl %.3f s, ours/curl time %.2f\n", i, o[i], c[i], o[i] / c[i]
      }
      omin = omax = o[1]; cmin = cmax = c[1]; rmin = rmax = o[1] / c[1]
      for (i = 2; i <= NR; i++) {
        if (o[i] < omin) omin = o[i]; if (o[i] > omax) omax = o[i]
        if (c[i] < cmin) cmin = c[i]; if (c[i] > cmax) cmax = c[i]
        r = o[i] / c[i]; if (r < rmin) rmin = r; if (r > rmax) rmax = r
      }
      printf "  ours %.3f-%.3f s, curl %.3f-%.3f s, ratio ours/curl %.2f-%.2f\n", omin, omax, cmin, cmax, rmin, rmax
    }'
}

"$bench" "$env_file" fill-large
mapfile -t large < <(measure large "$url/1")
report "RETR of one 50 MB message (goal: ours within 1.3x of curl's time)" 1 "${large[@]}"
mapfile -t large_tls < <(measure large-tls --cacert "$POCHTA_CA_FILE" "pop3s://$POCHTA_HOST:$POCHTA_POP3S_PORT/1")
report "RETR of one 50 MB message over TLS (goal: ours within 1.3x of curl's time)" 1 "${large_tls[@]}"

# A text message as the fetch commands show it, converted for the window.
"$bench" "$env_file" fill-text
mapfile -t text < <(measure text "$url/1")
report "RETR of one 50 MB UTF-8 text message, converted for the window (goal: ours within 1.3x of curl's time)" 1 "${text[@]}"

"$bench" "$env_file" fill-many
mapfile -t many < <(measure many "$url/[1-1000]")
report "1,000 messages of 5 KB in one session (goal: ours at least curl's messages/s)" 1000 "${many[@]}"
