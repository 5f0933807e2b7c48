#!/usr/bin/env bash
# Runs a command against a throwaway keyring:
#
#   scripts/with-keyring.sh <command> [args...]
#
# The command runs inside a private D-Bus session bus (dbus-run-session) with
# its own gnome-keyring-daemon serving the Secret Service
# (org.freedesktop.secrets). HOME and the XDG folders point into a temporary
# folder, so the user's own keyring and settings are never touched; the
# folder, the daemon and the bus are gone when the command ends, also when the
# wrapper is interrupted. The keyring is unlocked with a random password handed
# to the daemon on its standard input (an empty one would make it try to show
# a prompt, which fails without a display).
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

# Waits for a background child and returns its exit status; a trapped signal
# interrupts `wait`, so it waits again until the child is really gone.
wait_for() {
  local pid=$1 status=0
  while kill -0 "$pid" 2>/dev/null; do
    wait "$pid" 2>/dev/null || true
  done
  wait "$pid" 2>/dev/null || status=$?
  return "$status"
}

if [[ ${VC_WITH_KEYRING_STAGE:-} != inside ]]; then
  # Outer stage: owns the temporary folder, starts the private bus with the
  # inner stage in it, and hands signals to the inner stage, which stops the
  # command and the keyring daemon; dbus-run-session then stops the bus.
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/vc-keyring.XXXXXXXX")
  chmod 700 "$scratch"
  trap 'rm -rf -- "$scratch"' EXIT
  forward() {
    if [[ -s $scratch/inner.pid ]]; then
      kill -s "$1" "$(<"$scratch/inner.pid")" 2>/dev/null || true
    else
      : >"$scratch/stop"  # not started yet: the inner stage will not start the command
    fi
  }
  trap 'forward TERM' TERM
  trap 'forward INT' INT
  trap 'forward HUP' HUP
  # dbus-run-session ignores the stop signals: it ends when the inner stage
  # ends, and only then stops its bus (killed earlier, it would leave the bus
  # daemon behind). The inner stage gets them back at their defaults, since a
  # shell cannot trap a signal that was ignored when it started. The explicit
  # redirection keeps standard input for the background job.
  VC_WITH_KEYRING_STAGE=inside VC_WITH_KEYRING_SCRATCH="$scratch" \
    env --ignore-signal=INT,QUIT,HUP,TERM dbus-run-session -- \
    env --default-signal=INT,QUIT,HUP,TERM "$0" "$@" 0<&0 &
  status=0
  wait_for $! || status=$?
  # The inner stage may still be stopping its daemon: let it finish before the
  # folder goes away.
  if [[ -s $scratch/inner.pid ]]; then
    inner=$(<"$scratch/inner.pid")
    for _ in $(seq 100); do
      kill -0 "$inner" 2>/dev/null || break
      sleep 0.05
    done
  fi
  exit "$status"
fi

# Inner stage, on the private bus.
scratch=${VC_WITH_KEYRING_SCRATCH:?}
unset VC_WITH_KEYRING_STAGE VC_WITH_KEYRING_SCRATCH
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  echo "with-keyring: dbus-run-session gave no session bus address" >&2
  exit 1
fi
echo "$$" >"$scratch/inner.pid"

daemon_pid=""
command_pid=""
cleanup() {
  local pid
  for pid in $command_pid $daemon_pid; do
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
stop_requested() { [[ -e $scratch/stop ]]; }
on_signal() {
  : >"$scratch/stop"
  if [[ -n $command_pid ]]; then kill -s "$1" "$command_pid" 2>/dev/null || true; fi
}
trap 'on_signal TERM' TERM
trap 'on_signal INT' INT
trap 'on_signal HUP' HUP

export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$HOME" "$XDG_RUNTIME_DIR"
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
  if stop_requested; then exit 130; fi
  if name_owned; then ready=1; break; fi
  if ! kill -0 "$daemon_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [[ $ready -ne 1 ]]; then
  echo "with-keyring: the Secret Service did not come up on the private bus" >&2
  cat "$log" >&2 || true
  exit 1
fi
if stop_requested; then exit 130; fi

export VC_THROWAWAY_KEYRING="$DBUS_SESSION_BUS_ADDRESS"
# Background jobs of a script ignore SIGINT; the command gets it back so that
# an interrupt from the terminal reaches it as it would a command run directly.
env --default-signal=INT,QUIT "$@" 0<&0 &
command_pid=$!
status=0
wait_for "$command_pid" || status=$?
command_pid=""
exit "$status"
