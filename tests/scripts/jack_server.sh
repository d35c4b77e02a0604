# Sourced by scripts that need a JACK server of their own: `jackd -d dummy`
# (no sound card) under a name no other server has, with
# JACK_NO_START_SERVER=1 so that no client starts another, stopped by its PID.
#
#   jack_require            exit 77 (ctest: skipped) when jackd or jack_lsp is missing
#   jack_start [RATE [PERIOD]]  starts the server (48000 Hz, 256 frames) and waits,
#                           polling, until a client connects; exports
#                           JACK_DEFAULT_SERVER and JACK_NO_START_SERVER
#   jack_stop [SIGNAL]      stops it (SIGTERM) and waits for it to end; after
#                           SIGKILL (a crash) the name is started once more and
#                           stopped cleanly, since a server that was killed
#                           leaves its entry in JACK's registry of servers
#                           (which holds eight); the semaphores that killed
#                           clients leave are removed
#   JACK_PID                the server's PID while it runs
#   JACK_RT_PRIORITY        set: the server's real-time priority (jackd -P)
#   JACK_LOG                set: the file the server writes its messages to

JACK_PID=

jack_require() {
    command -v jackd >/dev/null && command -v jack_lsp >/dev/null ||
        { echo "jackd2 not installed: skipped"; exit 77; }
}

jack_start() {
    export JACK_DEFAULT_SERVER="quelp-script-$$-$RANDOM"
    export JACK_NO_START_SERVER=1
    jack_launch "$@"
}

# Servers started at the same moment sometimes end at once without a word
# (they race for JACK's registry): a server that ends before a client
# connects is started again, up to five times.
jack_launch() {
    local attempt
    for ((attempt = 0; attempt < 5; attempt++)); do
        jack_launch_once "$@" && return 0
        sleep "0.$((RANDOM % 5 + 1))"
    done
    echo "jack_start: the dummy JACK server did not come up" >&2
    return 1
}

jack_launch_once() {
    jackd -t 2000 ${JACK_RT_PRIORITY:+-P "$JACK_RT_PRIORITY"} -d dummy -r "${1:-48000}" -p "${2:-256}" >"${JACK_LOG:-/dev/null}" 2>&1 &
    JACK_PID=$!
    local i
    for ((i = 0; i < 400; i++)); do
        jack_lsp >/dev/null 2>&1 && return 0
        kill -0 "$JACK_PID" 2>/dev/null || break
        sleep 0.025
    done
    jack_stop
    return 1
}

jack_stop() {
    [ -n "$JACK_PID" ] || return 0
    kill "-${1:-TERM}" "$JACK_PID" 2>/dev/null
    wait "$JACK_PID" 2>/dev/null
    JACK_PID=
    if [ "${1:-TERM}" = KILL ] && jack_launch; then
        kill -TERM "$JACK_PID" 2>/dev/null
        wait "$JACK_PID" 2>/dev/null
        JACK_PID=
    fi
    # A client that was killed leaves its semaphore behind.
    rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_*
}
