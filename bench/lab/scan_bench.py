#!/usr/bin/env python3
"""Scan of 200 simulated devices on 4 adapters through the real frame service.

Prints FIGURE lines (nanoseconds) for bench/run and NOTE lines with CPU time and memory. The call is timed in
process by bench/scan_call (KSMacGetAllInfoForAllDevices). The floor of the identity phase is its quiet windows,
500 ms per adapter but the one where the 200th record arrives; the IP phase has no protocol wait, only one round trip per device, so its cost is shown per request.
Needs root (network namespaces).
"""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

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


@contextlib.contextmanager
def bench_lab(fleet_json, name):
    """A lab of `fleet_json` for the benchmark `name`: yields (environment with KSDRV_SOCKET, ksdrvd's pid) and
    tears the lab down afterwards."""
    if os.geteuid() != 0:
        sys.exit("the %s benchmark needs root (network namespaces)" % name)
    prefix = "ks%s%d" % (name, os.getpid())
    work_dir = tempfile.mkdtemp(prefix="ks" + name)
    run_dir = os.path.join(work_dir, "run")
    env = dict(os.environ, KSLAB_PREFIX=prefix, KSLAB_RUN_DIR=run_dir, KS_BUILD_DIR=BUILD)
    fleet_file = os.path.join(work_dir, "fleet.json")
    with open(fleet_file, "w") as f:
        json.dump(fleet_json, f)
    try:
        subprocess.run([os.path.join(ROOT, "lab/up"), fleet_file], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        with open(os.path.join(run_dir, "ksdrvd.pid")) as f:
            driver_pid = int(f.read().split()[0])
        yield dict(env, KSDRV_SOCKET=os.path.join(run_dir, "ksdrv.sock")), driver_pid
    finally:
        subprocess.run([os.path.join(ROOT, "lab/down")], env=env, stdout=subprocess.DEVNULL, timeout=60)
        shutil.rmtree(work_dir, ignore_errors=True)


def main():
    with bench_lab(fleet(), "bench") as (scan_env, driver_pid):
        driver_before = cpu_ms_of(driver_pid)
        result = subprocess.run([os.path.join(BUILD, "bench/scan_call"), str(ROUNDS), str(SEGMENTS * PER_SEGMENT)],
                                env=scan_env, capture_output=True, text=True, timeout=300)
        if result.returncode != 0:
            sys.exit("scan failed: " + result.stderr.strip())
        driver_cpu = (cpu_ms_of(driver_pid) - driver_before) / (2 * ROUNDS)
        calls = {"0x11": [], "0x13": []}
        for line in result.stdout.split("\n"):
            if line:
                flags, wall, cpu = line.split()
                calls[flags].append((float(wall) / 1e9, float(cpu) / 1e9))
        full = sorted(wall for wall, _ in calls["0x11"])
        identity = sorted(wall for wall, _ in calls["0x13"])
        lib_cpu = sum(cpu for _, cpu in calls["0x11"])
        median_full, median_identity = full[ROUNDS // 2], identity[ROUNDS // 2]
        ip_phase = max(median_full - median_identity, 0.0)
        print("FIGURE ScanIdentityPhase %.0f" % (median_identity * 1e9))
        # Each adapter is listened to until 500 ms pass without a reply, except that the phase ends at once when
        # the 200th record is stored: with 200 devices the last adapter has no quiet window.
        quiet = (SEGMENTS - 1 if SEGMENTS * PER_SEGMENT >= 200 else SEGMENTS) * 0.5
        print("FIGURE ScanIdentityFloor %.0f" % (quiet * 1e9))
        print("FIGURE ScanFull %.0f" % (median_full * 1e9))
        print("FIGURE ScanFullFloor %.0f" % ((quiet + ip_phase) * 1e9))
        print("NOTE IP phase %.1f ms for %d devices (%.2f ms a request)" %
              (ip_phase * 1e3, SEGMENTS * PER_SEGMENT, ip_phase * 1e3 / (SEGMENTS * PER_SEGMENT)))
        print("NOTE library CPU per full scan %.1f ms" % (lib_cpu / ROUNDS * 1e3))
        print("NOTE ksdrvd CPU per scan %.1f ms" % driver_cpu)
        print("NOTE ksdrvd peak resident memory with %d adapters %d KiB" % (SEGMENTS, peak_kib_of(driver_pid)))


if __name__ == "__main__":
    main()
