# Shared by lab/up, lab/down and lab/ctl (sourced, not run): names, state folder and the binaries.
# Everything the lab makes carries the prefix, so lab/down removes exactly what lab/up made.
#   KSLAB_PREFIX   namespace prefix (default "kslab"): namespaces PREFIX-host and PREFIX-segN
#   KSLAB_RUN_DIR  state folder: pid files, logs, control sockets, the frame service socket (default /run/PREFIX)
#   KS_BUILD_DIR   build folder holding sim/ksdevsim and driver/ksdrvd (default build/release, then build/debug)
#   KSDEVSIM, KSDRVD  explicit binaries, overriding the build folder

lab_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lab_prefix="${KSLAB_PREFIX:-kslab}"
lab_run="${KSLAB_RUN_DIR:-/run/$lab_prefix}"
lab_host_ns="$lab_prefix-host"
# Interface names live inside the lab's own namespaces, so they never meet the machine's interfaces.
lab_host_if() { echo "kslab-seg$1"; }
lab_device_if() { echo "kslab-dev$1"; }
# The host namespace's address on segment N's link; 198.19.255.0/24 is kept out of fleets for it.
lab_host_address() { echo "198.19.255.$1"; }

# lab_control SEGMENT JSON: one control request to a segment's simulator; prints the reply line.
lab_control() {
    local socket="$lab_run/seg$1.ctl"
    [[ -S $socket ]] || lab_fail "no segment $1 (is the lab up?)"
    python3 - "$socket" "$2" <<'PY'
import socket, sys
with socket.socket(socket.AF_UNIX) as s:
    s.settimeout(5)
    s.connect(sys.argv[1])
    s.sendall(sys.argv[2].encode() + b"\n")
    reply = b""
    while not reply.endswith(b"\n"):
        chunk = s.recv(65536)
        if not chunk:
            break
        reply += chunk
print(reply.decode().rstrip("\n"))
PY
}

# lab_sync_addresses SEGMENT: gives the segment the addresses of its simulator's devices. Each "lab_address"
# sits on the simulator's end of the link (/32), the host namespace routes it over the link from its own
# address there, and a device whose TCP knob is "no_answer" has everything it would send dropped
# (ip rule ... blackhole), so a connect to it gets no answer at all. Idempotent; run after every change.
lab_sync_addresses() {
    local n=$1 ns="$lab_prefix-seg$1" dev host_if reply
    dev=$(lab_device_if "$n")
    host_if=$(lab_host_if "$n")
    reply=$(lab_control "$n" '{"op":"lab_addresses"}')
    python3 - "$reply" "$ns" "$dev" "$lab_host_ns" "$host_if" "$(lab_host_address "$n")" <<'PY' || lab_fail "cannot set the addresses of segment $n"
import json, subprocess, sys
reply, ns, dev, host_ns, host_if, host_address = sys.argv[1:]
answer = json.loads(reply)
if not answer.get("ok"):
    sys.exit("lab: " + answer.get("error", "no addresses"))
wanted = {a["address"]: a["answers"] for a in answer["addresses"]}

def lab_device_address(text):
    text = text.split("/")[0]
    return text.startswith(("198.18.", "198.19.")) and not text.startswith("198.19.255.")

def words(*argv):
    out = subprocess.run(["ip", *argv], capture_output=True, text=True).stdout
    return [line.split() for line in out.splitlines() if line.strip()]

assigned = {w[3].split("/")[0] for w in words("-n", ns, "-4", "-o", "addr", "show", "dev", dev)
            if len(w) > 3 and w[2] == "inet" and lab_device_address(w[3])}
routed = {w[0].split("/")[0] for w in words("-n", host_ns, "-4", "route", "show", "dev", host_if)
          if lab_device_address(w[0])}
dropped = {w[2] for w in words("-n", ns, "-4", "rule", "show", "pref", "100") if len(w) > 2 and w[1] == "from"}

in_segment, in_host = [], []
in_segment += [f"addr del {a}/32 dev {dev}" for a in sorted(assigned - wanted.keys())]
in_segment += [f"rule del from {a} pref 100" for a in sorted(dropped) if wanted.get(a, True)]
in_host += [f"route del {a}/32 dev {host_if}" for a in sorted(routed - wanted.keys())]
for a, answers in sorted(wanted.items()):
    if a not in assigned:
        in_segment.append(f"addr add {a}/32 dev {dev}")
    if not answers and a not in dropped:
        in_segment.append(f"rule add from {a} blackhole pref 100")
    if a not in routed:
        in_host.append(f"route add {a}/32 dev {host_if} src {host_address}")
for target, commands in ((ns, in_segment), (host_ns, in_host)):
    if commands:
        done = subprocess.run(["ip", "-n", target, "-force", "-batch", "-"], input="\n".join(commands) + "\n",
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit("lab: ip -n " + target + ": " + done.stderr.strip())
PY
}

lab_fail() {
    echo "lab: $*" >&2
    exit 1
}

lab_require_root() {
    [[ $(id -u) -eq 0 ]] || lab_fail "needs root (network namespaces); try: sudo $0 $*"
    command -v ip >/dev/null || lab_fail "needs the ip command (Debian package iproute2)"
    command -v python3 >/dev/null || lab_fail "needs python3 (Debian package python3)"
}

# lab_binary NAME RELATIVE-PATH ENV-OVERRIDE: the first executable found.
lab_binary() {
    local name=$1 relative=$2 override=$3 dir
    if [[ -n $override ]]; then
        [[ -x $override ]] || lab_fail "$name: $override is not an executable"
        realpath "$override"
        return
    fi
    for dir in ${KS_BUILD_DIR:+"$KS_BUILD_DIR"} "$lab_root/build/release" "$lab_root/build/debug"; do
        if [[ -x $dir/$relative ]]; then
            realpath "$dir/$relative"
            return
        fi
    done
    lab_fail "$name not found; build it first (cmake --preset release && cmake --build --preset release) or set KS_BUILD_DIR"
}

# A pid file holds "PID PROGRAM"; the process is ours only while its command line still names PROGRAM.
lab_pid_alive() {
    local pid=$1 program=$2
    lab_pid_running "$pid" && tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "$program"
}

# Whether the process runs at all (a zombie waiting to be reaped does not). Right after a start the pid may
# still show the shell that forked it, so starting processes are checked with this, not by their program.
lab_pid_running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    [[ ${stat##*) } != Z* ]]
}

# lab_wait_for_socket PATH PID PROGRAM LOG: waits up to 5 s for the socket while the process lives.
lab_wait_for_socket() {
    local path=$1 pid=$2 program=$3 log=$4 i
    for ((i = 0; i < 50; i++)); do
        [[ -S $path ]] && return 0
        if ! lab_pid_running "$pid"; then
            echo "lab: $(basename "$program") stopped:" >&2
            sed 's/^/    /' "$log" >&2
            return 1
        fi
        sleep 0.1
    done
    echo "lab: $(basename "$program") did not open $path within 5 s" >&2
    return 1
}
