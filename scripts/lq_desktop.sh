# Shared set-up of the desktop proof (scripts/e2e) and its benchmark (bench/bench_e2e); sourced.
#
# A private desktop in a temporary folder: an X server (Xvfb) on a free display with a tray host
# (trayer), a PulseAudio server with a null sink whose monitor is recorded, a fake shutdown
# command that only records its calls, and a program folder with a copy of the real program.
# Nothing of the machine's own sessions is used: the environment points every client at the
# private servers, and every process started here is stopped by its id when the script ends.

lq_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lq_build=${LINGQUAN_BUILD:-$lq_root/build}
lq_py=/usr/bin/python3
[ -x "$lq_py" ] || lq_py=python3
lq_audio() { "$lq_py" "$lq_root/scripts/lq_audio.py" "$@"; }
lq_x11() { "$lq_py" "$lq_root/scripts/lq_x11.py" "$@"; }

lq_pids=() # every background process started here, stopped in reverse order
lq_work=""

lq_say() { echo "${lq_name:-e2e}: $*"; }
lq_die() {
    echo "${lq_name:-e2e}: $*" >&2
    exit 1
}

lq_require() {
    local missing=()
    for tool in Xvfb xdpyinfo trayer pulseaudio pactl parec paplay sox xdotool import convert "$lq_py"; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    [ ${#missing[@]} -eq 0 ] || lq_die "missing tools: ${missing[*]} (scripts/setup installs them)"
    for f in "$lq_build/app/lingquan" "$lq_build/cli/lingquanctl"; do
        [ -x "$f" ] || lq_die "$f is not built (scripts/build)"
    done
}

# Stops one process: SIGTERM, then SIGKILL after a few seconds.
lq_stop_pid() {
    local pid=$1
    kill -0 "$pid" 2>/dev/null || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 30); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

lq_cleanup() {
    local rc=$?
    local i
    for ((i = ${#lq_pids[@]} - 1; i >= 0; i--)); do
        lq_stop_pid "${lq_pids[i]}"
    done
    if [ -n "$lq_work" ] && [ -d "$lq_work" ]; then
        if [ "$rc" -ne 0 ] || [ "${LINGQUAN_E2E_KEEP:-0}" = 1 ]; then
            lq_say "files kept in $lq_work"
        else
            rm -rf "$lq_work"
        fi
    fi
    exit "$rc"
}

# Runs "$@" in the background and remembers its id.
lq_spawn() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    lq_pids+=($!)
    lq_last_pid=$!
}

# Waits up to $1 seconds for the command "$2..." to succeed.
lq_wait_for() {
    local seconds=$1
    shift
    local tries=$((seconds * 10))
    for _ in $(seq 1 "$tries"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

lq_setup() {
    lq_require
    lq_work=$(mktemp -d /tmp/lingquan-e2e.XXXXXX)
    trap lq_cleanup EXIT
    trap 'exit 130' INT TERM
    mkdir -p "$lq_work"/{xdg,home,pulse,bin,music,prog,rec}
    chmod 700 "$lq_work/xdg" "$lq_work/pulse"

    # Every client of this run talks to the private servers only.
    unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XAUTHORITY WAYLAND_DISPLAY PULSE_SINK PULSE_SOURCE
    export XDG_RUNTIME_DIR="$lq_work/xdg" HOME="$lq_work/home" XDG_CONFIG_HOME="$lq_work/home/.config"
    export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8

    # The shutdown command, shadowed for the whole run by a fake that records its calls.
    for cmd in systemctl shutdown poweroff reboot halt loginctl; do
        cat >"$lq_work/bin/$cmd" <<EOF
#!/bin/sh
echo "$cmd \$*" >>"$lq_work/shutdown-calls.log"
EOF
        chmod +x "$lq_work/bin/$cmd"
    done
    export PATH="$lq_work/bin:$PATH"

    # X server on a display no one uses, then the tray host.
    local n
    for n in $(seq 91 199); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
    done
    lq_spawn "$lq_work/xvfb.log" Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset
    export DISPLAY=":$n"
    lq_wait_for 15 xdpyinfo || lq_die "Xvfb did not start on $DISPLAY (see $lq_work/xvfb.log)"
    lq_spawn "$lq_work/trayer.log" trayer --edge top --align right --widthtype request --height 24 \
        --SetDockType true --expand false --transparent false
    # The program's tray icon is embedded only if the tray host owns the tray selection first.
    lq_wait_for 10 lq_x11 tray || lq_die "trayer did not take the system tray"

    # The sound server with its null sink; as root it needs these flags to run at all.
    local pd="$lq_work/pulse"
    lq_spawn "$lq_work/pulse.log" env XDG_RUNTIME_DIR="$pd" HOME="$pd" pulseaudio -n --daemonize=no \
        --exit-idle-time=-1 --disallow-exit --use-pid-file=no --disable-shm=yes \
        --load="module-null-sink sink_name=lqnull rate=48000" \
        --load="module-native-protocol-unix socket=$pd/native auth-anonymous=1"
    export PULSE_SERVER="unix:$pd/native"
    lq_wait_for 15 pactl info || lq_die "PulseAudio did not start (see $lq_work/pulse.log)"
    pactl set-default-sink lqnull

    # The reference click: a short 5 kHz burst that no track uses.
    sox -n -r 48000 -c 1 "$lq_work/click.wav" synth 0.03 sine 5000 gain -6
    lq_say "desktop $DISPLAY, sound server $PULSE_SERVER, work folder $lq_work"
}

# The program folder: a copy of the real program (it keeps its data files beside itself, and a
# symbolic link would lead it back to the build folder).
lq_prog() { echo "$lq_work/prog"; }
lq_install_program() {
    cp "$lq_build/app/lingquan" "$lq_work/prog/lingquan"
}
lq_ctl() { "$lq_build/cli/lingquanctl" --dir "$lq_work/prog" "$@"; }

lq_tone() { # name hz seconds
    lq_audio tone "$lq_work/music/$1" "$2" "$3"
}

# Adds paths to the library; prints "NUMBER PATH" lines.
lq_library_add() { lq_ctl library add "$@"; }
lq_number_of() { # path -> library number
    lq_ctl library list | awk -F'\t' -v p="$1" '$3 == p || $3 == p"/" { print $1; exit }'
}

lq_key() { date -d "@$1" +%-H:%M:%S; }

# Waits until the clock is far enough from midnight that a run of $1 seconds stays in one day.
lq_same_day() {
    local need=$1 now
    now=$(date +%s)
    local left=$(($(date -d "tomorrow 00:00:00" +%s) - now))
    if [ "$left" -lt "$need" ]; then
        lq_say "waiting ${left}s for midnight to pass"
        sleep $((left + 2))
    fi
}

lq_start_recorder() {
    lq_spawn "$lq_work/recorder.log" "$lq_py" "$lq_root/scripts/lq_audio.py" record "$lq_work/rec"
    lq_recorder_pid=$lq_last_pid
    # parec hands over its first data about two seconds after it starts.
    lq_wait_for 10 test -s "$lq_work/rec/rec.times" || lq_die "the recorder got no data"
}

lq_stop_recorder() {
    lq_stop_pid "$lq_recorder_pid"
}

lq_clicks() { # epoch seconds...; in the background
    lq_spawn "$lq_work/clicks.log" "$lq_py" "$lq_root/scripts/lq_audio.py" click "$lq_work/rec" "$lq_work/click.wav" "$@"
}

lq_start_program() {
    lq_spawn "$lq_work/program.log" "$lq_work/prog/lingquan"
    lq_program_pid=$lq_last_pid
}
