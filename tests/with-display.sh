#!/usr/bin/env bash
# Runs a command under a private X server (Xvfb) and a private session bus, and ends the server
# after it: tests/with-display.sh command [args...]
#
# The server picks its own free display number (-displayfd), so that many of these can start at
# once (ctest -j, other checkouts on the same machine) without two choosing the same number, as
# `xvfb-run -a` may. It runs with -noreset: by default an X server resets when its last client
# leaves, and a client that connects during the reset is refused ("cannot open the display"), so
# a test that ends one program and starts the next at once would fail now and then.
set -euo pipefail

# The screen of the pages and benchmarks that run under it.
screen=1920x1080x24
if [ $# -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/pellory-display.XXXXXX")
server=""
bus=""
cleanup() {
  if [ -n "$bus" ]; then
    kill "$bus" 2>/dev/null || true
    wait "$bus" 2>/dev/null || true
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One cookie for whichever display the server picks: an entry of the wild family with no display
# number matches them all, and only this user can read the file.
auth="$folder/Xauthority"
(umask 077 && : >"$auth")
printf 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 %s\n' "$(mcookie)" |
  xauth -q -f "$auth" nmerge -

# Starts a server in the background that writes one line to file descriptor 3 once it is ready
# (the display number, the bus address) and sets `ready` to that line; reading the pipe waits for
# it, and ends empty when the server fails first, which ends this script with the server's log.
start_server() {
  local name=$1 log=$2
  shift 2
  mkfifo "$folder/$name"
  "$@" 3>"$folder/$name" </dev/null >"$log" 2>&1 &
  eval "$name=\$!"
  ready=""
  read -r ready <"$folder/$name" || true
  if [ -z "$ready" ]; then
    echo "$0: $1 did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
}

start_server server "$folder/server.log" \
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$auth"
number=$ready

# A session bus of its own, its output and that of every service it starts kept in a file: a
# service that outlives the command (the accessibility bus and its registry, a settings
# service) would otherwise hold the caller's output open, and a caller that reads it to its end
# (ctest) would wait long after the command has ended. GTK's accessibility bridge and the
# settings service are left out (settings live in memory).
start_server bus "$folder/bus.log" dbus-daemon --session --nofork --nopidfile --print-address=3
address=$ready

status=0
DISPLAY=":$number" XAUTHORITY="$auth" DBUS_SESSION_BUS_ADDRESS="$address" \
  NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "$@" || status=$?
exit "$status"
