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

lab_fail() {
    echo "lab: $*" >&2
    exit 1
}

lab_require_root() {
    [[ $(id -u) -eq 0 ]] || lab_fail "needs root (network namespaces); try: sudo $0 $*"
    command -v ip >/dev/null || lab_fail "needs the ip command (Debian package iproute2)"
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
