#!/usr/bin/env python3
"""ksctl on the demo network (lab/fleets/demo.json: 20 devices on two segments), each command a process of its
own as a user runs it, beside its floor measured in the same run:

- `ksctl scan` beside one discovery call in process (bench/scan_call, the call ksctl makes);
- `ksctl info MAC` beside one 500 ms quiet window (the priming sweeps share one) plus the identity exchange
  timed in process on a primed cache (bench/info_call);
- `ksctl tcp info ADDR` beside a process that only connects and makes the same query (bench/tcp_query_call),
  both started inside the lab's host namespace, where the device addresses are routed.

The frame service's start command is `true`: the service already runs, as after `systemctl start`.
Rounds alternate between ksctl and its floor; each figure is the median. Needs root (network namespaces).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("BENCH_BUILD_DIR", os.path.join(ROOT, "build/release"))
KSCTL = os.path.join(BUILD, "tools/ksctl/ksctl")
ROUNDS, TCP_ROUNDS, QUIET_S = 5, 21, 0.5
MAC, ADDRESS, DEVICES = "00:C0:4E:07:10:01", "198.18.1.10", 20


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def timed(argv, env, may_fail=False):
    start = time.monotonic()
    result = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    elapsed = time.monotonic() - start
    if result.returncode != 0 and not may_fail:
        sys.exit("%s failed: %s" % (" ".join(argv), result.stdout.strip()))
    return elapsed, result.stdout


def tcp_rounds():
    """Runs inside the host namespace: ksctl tcp info and its peer, alternating."""
    env = dict(os.environ)
    ksctl, raw = [], []
    for _ in range(TCP_ROUNDS):
        ksctl.append(timed([KSCTL, "tcp", "info", ADDRESS], env)[0])
        raw.append(timed([os.path.join(BUILD, "bench/tcp_query_call"), ADDRESS], env)[0])
    print(json.dumps({"ksctl": median(ksctl), "raw": median(raw)}))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--tcp":
        tcp_rounds()
        return
    if os.geteuid() != 0:
        sys.exit("the ksctl benchmark needs root (network namespaces)")
    prefix = "ksbench%d" % os.getpid()
    work_dir = tempfile.mkdtemp(prefix="ksbench")
    run_dir = os.path.join(work_dir, "run")
    env = dict(os.environ, KSLAB_PREFIX=prefix, KSLAB_RUN_DIR=run_dir, KS_BUILD_DIR=BUILD)
    try:
        subprocess.run([os.path.join(ROOT, "lab/up"), os.path.join(ROOT, "lab/fleets/demo.json")], env=env,
                       check=True, stdout=subprocess.DEVNULL, timeout=300)
        with open(os.path.join(run_dir, "namespaces")) as f:
            host_ns = f.readline().strip()
        run_env = dict(env, KSDRV_SOCKET=os.path.join(run_dir, "ksdrv.sock"), KSDRV_START_COMMAND="true",
                       KSPLUS_DATA_DIR=os.path.join(work_dir, "data"),
                       XDG_CONFIG_HOME=os.path.join(work_dir, "config"))
        scans, calls, infos, exchanges, helps, refusals = [], [], [], [], [], []
        for _ in range(ROUNDS):
            # ksctl's own start, and the same with the library loaded (a refused default adapter).
            helps.append(timed([KSCTL, "--help"], run_env)[0])
            refusals.append(timed([KSCTL, "--nic", "99", "macs"], run_env, may_fail=True)[0])
            scans.append(timed([KSCTL, "scan"], run_env)[0])
            out = timed([os.path.join(BUILD, "bench/scan_call"), "1", str(DEVICES), "console"], run_env)[1]
            calls.append(float(out.split()[2]) / 1e9)
            infos.append(timed([KSCTL, "info", MAC], run_env)[0])
            out = timed([os.path.join(BUILD, "bench/info_call"), MAC, "5"], run_env)[1]
            exchanges.append(median(float(line) / 1e9 for line in out.split()))
        tcp = json.loads(subprocess.run(["ip", "netns", "exec", host_ns, sys.executable, os.path.abspath(__file__),
                                         "--tcp"], env=run_env, check=True, stdout=subprocess.PIPE, text=True,
                                        timeout=600).stdout)
        exchange = median(exchanges)
        print("FIGURE KsctlScan %.0f" % (median(scans) * 1e9))
        print("FIGURE DiscoveryCallInProcess %.0f" % (median(calls) * 1e9))
        print("FIGURE KsctlInfo %.0f" % (median(infos) * 1e9))
        print("FIGURE QuietWindowPlusExchange %.0f" % ((QUIET_S + exchange) * 1e9))
        print("FIGURE KsctlTcpInfo %.0f" % (tcp["ksctl"] * 1e9))
        print("FIGURE RawTcpQueryProcess %.0f" % (tcp["raw"] * 1e9))
        print("NOTE identity exchange in process %.2f ms" % (exchange * 1e3))
        print("NOTE ksctl --help %.1f ms; ksctl --nic 99 macs (library loaded and attached, adapter refused) %.1f ms" %
              (median(helps) * 1e3, median(refusals) * 1e3))
    finally:
        subprocess.run([os.path.join(ROOT, "lab/down")], env=env, stdout=subprocess.DEVNULL, timeout=120)
        shutil.rmtree(work_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
