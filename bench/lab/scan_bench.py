#!/usr/bin/env python3
"""Scan of 200 simulated devices on 4 adapters through the real frame service.

Prints FIGURE lines (nanoseconds) for bench/run and NOTE lines with CPU time and memory. The floor of the
identity phase is its quiet windows, 4 x 500 ms; the IP phase has no protocol wait, only one round trip per
device, so its cost is shown per request. Needs root (network namespaces).
"""
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("BENCH_BUILD_DIR", os.path.join(ROOT, "build/release"))
SEGMENTS, PER_SEGMENT, ROUNDS = 4, 50, 3


def fleet():
    segments = []
    for s in range(SEGMENTS):
        devices = []
        for d in range(PER_SEGMENT):
            devices.append({
                "mac": "00:C0:4E:%02X:%02X:%02X" % (0x07 + (d % 4), 0x40 + s, d),
                "status": "application",
                "app_type": "ravelink",
                "software": "Ravelink 3.09 11/13",
                "ip": {"address": "198.18.%d.%d" % (s + 1, d + 10), "mask": "255.255.255.0",
                       "gateway": "198.18.%d.1" % (s + 1)},
            })
        segments.append({"name": "bench%d" % s, "devices": devices})
    return {"segments": segments}


def cpu_ms_of(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) * 1000.0 / ticks


def peak_kib_of(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def ksctl(env, *args):
    """Runs ksctl; returns (wall seconds, CPU seconds, stdout)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    result = subprocess.run([os.path.join(BUILD, "tools/ksctl/ksctl")] + list(args),
                            env=env, capture_output=True, text=True, timeout=120)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit("ksctl %s failed: %s" % (" ".join(args), result.stderr.strip()))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, result.stdout


def scan(env, flags):
    wall, cpu, out = ksctl(env, "scan", "--flags", flags, "--json")
    found = len(json.loads(out))
    if found != SEGMENTS * PER_SEGMENT:
        sys.exit("scan found %d devices, expected %d" % (found, SEGMENTS * PER_SEGMENT))
    return wall, cpu


def main():
    if os.geteuid() != 0:
        sys.exit("the scan benchmark needs root (network namespaces)")
    prefix = "ksbench%d" % os.getpid()
    run_dir = tempfile.mkdtemp(prefix="ksbench")
    env = dict(os.environ, KSLAB_PREFIX=prefix, KSLAB_RUN_DIR=run_dir, KS_BUILD_DIR=BUILD)
    fleet_file = os.path.join(run_dir, "fleet.json")
    with open(fleet_file, "w") as f:
        json.dump(fleet(), f)
    try:
        subprocess.run([os.path.join(ROOT, "lab/up"), fleet_file], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        with open(os.path.join(run_dir, "ksdrvd.pid")) as f:
            driver_pid = int(f.read().split()[0])
        # The lab runs its own frame service: nothing to start.
        scan_env = dict(env, KSDRV_SOCKET=os.path.join(run_dir, "ksdrv.sock"), KSDRV_START_COMMAND="true")
        # Loading the library runs its attach (two device sweeps); a command that does nothing else measures it,
        # and it is taken off each scan so that the figures are those of the scan call itself.
        attach, full, identity = [], [], []
        driver_before = cpu_ms_of(driver_pid)
        lib_cpu = 0.0
        for _ in range(ROUNDS):
            wall, attach_cpu, _ = ksctl(scan_env, "nic", "default", "-1")
            attach.append(wall)
            wall, cpu = scan(scan_env, "0x11")
            full.append(wall)
            lib_cpu += cpu - attach_cpu
            identity.append(scan(scan_env, "0x13")[0])
        driver_cpu = (cpu_ms_of(driver_pid) - driver_before) / (3 * ROUNDS)
        attach.sort()
        full.sort()
        identity.sort()
        median_attach = attach[ROUNDS // 2]
        median_full = full[ROUNDS // 2] - median_attach
        median_identity = identity[ROUNDS // 2] - median_attach
        ip_phase = max(median_full - median_identity, 0.0)
        print("FIGURE ScanIdentityPhase %.0f" % (median_identity * 1e9))
        print("FIGURE ScanIdentityFloor %.0f" % (SEGMENTS * 0.5 * 1e9))
        print("FIGURE ScanFull %.0f" % (median_full * 1e9))
        print("FIGURE ScanFullFloor %.0f" % ((SEGMENTS * 0.5 + ip_phase) * 1e9))
        print("NOTE IP phase %.1f ms for %d devices (%.2f ms a request)" %
              (ip_phase * 1e3, SEGMENTS * PER_SEGMENT, ip_phase * 1e3 / (SEGMENTS * PER_SEGMENT)))
        print("NOTE library load with its two priming sweeps %.0f ms" % (median_attach * 1e3))
        print("NOTE ksctl CPU per full scan %.1f ms (attach taken off)" % (lib_cpu / ROUNDS * 1e3))
        print("NOTE ksdrvd CPU per ksctl run (attach sweeps included) %.1f ms" % driver_cpu)
        print("NOTE ksdrvd peak resident memory with %d adapters %d KiB" % (SEGMENTS, peak_kib_of(driver_pid)))
    finally:
        subprocess.run([os.path.join(ROOT, "lab/down")], env=env, stdout=subprocess.DEVNULL, timeout=60)


if __name__ == "__main__":
    main()
