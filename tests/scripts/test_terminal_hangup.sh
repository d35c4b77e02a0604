#!/bin/bash
# A terminal that hangs up while a song plays ends the program even when no
# hang-up signal reaches it (here it is blocked, as under a tracer that died
# or a launcher that blocks it): exit code 129, as SIGHUP gives, within a few
# seconds, instead of a foreground that polls the dead terminal forever.
# The terminal is a pseudo-terminal of python's own: tmux cannot hang one up
# without sending the signal.
#   $1 = quelp binary, $2 = quelp-render binary (unused here)
set -u
QUELP=$(realpath "$1")
MINUET=$(cd "$(dirname "$0")/../.." && pwd)/examples/MINUET.MID
command -v python3 >/dev/null || { echo "python3 not installed: skipped"; exit 77; }
result=$(python3 - "$QUELP" "$MINUET" <<'PY'
import fcntl, os, pty, select, signal, struct, sys, termios, time
quelp, song = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGHUP})
    os.environ.update(QUELP_SINK="none", TERM="screen", QUELP_STATUS="off")
    os.execv(quelp, [quelp, song])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
seen, end = b"", time.time() + 10
while time.time() < end and b"FILENAME" not in seen:  # the play screen is up
    if select.select([fd], [], [], 0.1)[0]:
        try:
            seen += os.read(fd, 65536)
        except OSError:
            break
time.sleep(0.5)
os.close(fd)  # the terminal hangs up
for _ in range(100):
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        print("exit", os.waitstatus_to_exitcode(status))
        break
    time.sleep(0.05)
else:
    print("still running 5 s after the hang-up")
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
PY
)
[ "$result" = "exit 129" ] || { echo "FAIL: hung-up terminal: $result"; exit 1; }
echo "hung-up terminal: $result"
