#!/usr/bin/env bash
# Runs a command against a throwaway keyring:
#
#   scripts/with-keyring.sh <command> [args...]
#
# The command runs inside a private D-Bus session bus with its own
# gnome-keyring-daemon serving the Secret Service (org.freedesktop.secrets).
# HOME and the XDG folders point into a temporary folder, so the user's own
# keyring and settings are never touched; the folder, the daemon and the bus
# are gone when the command ends. The keyring is unlocked with a random
# password handed to the daemon on its standard input (an empty one would make
# it try to show a prompt, which fails without a display).
#
# The command sees VC_THROWAWAY_KEYRING set to the private bus address: tests
# that write to the keyring only run where that matches their session bus.
# The command's exit status is the script's.
set -euo pipefail

if [[ $# -eq 0 || $1 == -h || $1 == --help ]]; then
  echo "usage: $0 <command> [args...]" >&2
  exit 2
fi

for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with-keyring: $tool not found (run scripts/install-deps.sh)" >&2
    exit 127
  fi
done

# First pass: start the private bus and run this script again inside it.
if [[ ${VC_WITH_KEYRING_STAGE:-} != inside ]]; then
  VC_WITH_KEYRING_STAGE=inside exec dbus-run-session -- "$0" "$@"
fi
unset VC_WITH_KEYRING_STAGE

if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  echo "with-keyring: dbus-run-session gave no session bus address" >&2
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vc-keyring.XXXXXXXX")
daemon_pid=""

cleanup() {
  if [[ -n $daemon_pid ]] && kill -0 "$daemon_pid" 2>/dev/null; then
    kill "$daemon_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$daemon_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
  fi
  rm -rf -- "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$scratch" "$HOME" "$XDG_RUNTIME_DIR"
# Nothing from an outer desktop session may leak into this one.
unset GNOME_KEYRING_CONTROL GNOME_KEYRING_PID SSH_AUTH_SOCK

# A throwaway password, made and passed without ever reaching a command line
# (printf is a shell builtin) or a file.
password=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
log="$scratch/gnome-keyring.log"
gnome-keyring-daemon --foreground --unlock --components=secrets \
  < <(printf '%s' "$password") >"$log" 2>&1 &
daemon_pid=$!
unset password

name_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'
}

ready=0
for _ in $(seq 100); do
  if name_owned; then ready=1; break; fi
  if ! kill -0 "$daemon_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [[ $ready -ne 1 ]]; then
  echo "with-keyring: the Secret Service did not come up on the private bus" >&2
  cat "$log" >&2 || true
  exit 1
fi

export VC_THROWAWAY_KEYRING="$DBUS_SESSION_BUS_ADDRESS"

set +e
"$@"
status=$?
set -e
exit "$status"
