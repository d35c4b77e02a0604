# A PulseAudio server of the bench's own, headless, with one null sink
# ("null", its monitor "null.monitor") and nothing else, in a runtime folder
# of mode 700. Sourced by the benches that play into it.
#
#   pulse_start RUNTIME ERRFILE [SERVER OPTION...]   starts it and waits for it
#   pulse_stop RUNTIME                               stops it and waits for it to go

pulse_start() {
    local runtime=$1 errors=$2
    shift 2
    XDG_RUNTIME_DIR=$runtime pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit "$@" \
        -L "module-null-sink sink_name=null" -L module-native-protocol-unix 2>"$errors"
    for _ in $(seq 50); do XDG_RUNTIME_DIR=$runtime pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    XDG_RUNTIME_DIR=$runtime pactl set-default-sink null >/dev/null 2>&1 || true
}

pulse_stop() {
    XDG_RUNTIME_DIR=$1 pulseaudio --kill 2>/dev/null || true
    # The server removes its runtime files as it goes: wait for it to be gone.
    for _ in $(seq 30); do XDG_RUNTIME_DIR=$1 pulseaudio --check 2>/dev/null || break; sleep 0.1; done
}
