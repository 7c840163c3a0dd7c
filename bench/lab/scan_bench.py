#!/usr/bin/env python3
"""Discovery of 200 simulated devices over 1, 4 and 16 adapters (lab segments) through the real frame service.

Prints FIGURE lines (nanoseconds) for bench/run and NOTE lines with CPU time and memory. bench/scan_call times
the all-info sweep in process, the adapters side by side (what KSMacGetAllInfoForAllDevices does) and one after
the other (the first design), alternating. The floor of the side-by-side sweep is one quiet window (500 ms)
plus its IP phase, measured in the same run as the full sweep (flags 0x11) less the identity phase alone
(0x13). The frame service holds 100 posted reads and 20 queued frames per handle, so one adapter catches
about 120 of 200 devices that answer the same broadcast at once: that count is not checked, only shown.
Needs root (network namespaces).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("BENCH_BUILD_DIR", os.path.join(ROOT, "build/release"))
DEVICES, ROUNDS, QUIET_S = 200, 3, 0.5
ADAPTER_COUNTS = [int(n) for n in os.environ.get("SCAN_ADAPTERS", "1 4 16").split()]


def fleet(segments):
    out = []
    for s in range(segments):
        devices = []
        for d in range(s, DEVICES, segments):
            devices.append({
                "mac": "00:C0:4E:%02X:%02X:%02X" % (0x07 + (d % 4), 0x40 + s, d),
                "status": "application",
                "app_type": "ravelink",
                "software": "Ravelink 3.09 11/13",
                "ip": {"address": "198.18.%d.%d" % (s + 1, 10 + d // segments), "mask": "255.255.255.0",
                       "gateway": "198.18.%d.1" % (s + 1)},
            })
        out.append({"name": "bench%d" % s, "devices": devices})
    return {"segments": out}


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


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def measure(adapters):
    prefix = "ksbench%d" % os.getpid()
    work_dir = tempfile.mkdtemp(prefix="ksbench")
    run_dir = os.path.join(work_dir, "run")
    env = dict(os.environ, KSLAB_PREFIX=prefix, KSLAB_RUN_DIR=run_dir, KS_BUILD_DIR=BUILD)
    fleet_file = os.path.join(work_dir, "fleet.json")
    with open(fleet_file, "w") as f:
        json.dump(fleet(adapters), f)
    try:
        subprocess.run([os.path.join(ROOT, "lab/up"), fleet_file], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=300)
        with open(os.path.join(run_dir, "ksdrvd.pid")) as f:
            driver_pid = int(f.read().split()[0])
        scan_env = dict(env, KSDRV_SOCKET=os.path.join(run_dir, "ksdrv.sock"))
        # Up to 120 replies to one broadcast fit one handle's reads and queue.
        expected = DEVICES if DEVICES <= 120 * adapters else 0
        proc = subprocess.Popen([os.path.join(BUILD, "bench/scan_call"), str(ROUNDS), str(expected)],
                                env=scan_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        calls = {}
        driver_cpu = {"side": 0.0, "one": 0.0}
        last = cpu_ms_of(driver_pid)
        # Read call by call, so that the service's CPU is charged to the order that used it.
        for line in proc.stdout:
            order, flags, wall, cpu, found = line.split()
            now = cpu_ms_of(driver_pid)
            if flags == "0x11":
                driver_cpu[order] += now - last
            last = now
            calls.setdefault((order, flags), []).append((float(wall) / 1e9, float(cpu) / 1e9, int(found)))
        error = proc.stderr.read()
        if proc.wait(timeout=600) != 0:
            sys.exit("scan failed: " + error.strip())
        figures = {}
        for order in ("side", "one"):
            full = median(w for w, _, _ in calls[(order, "0x11")])
            identity = median(w for w, _, _ in calls[(order, "0x13")])
            cpu = sum(c for _, c, _ in calls[(order, "0x11")]) / ROUNDS
            found = min(n for _, _, n in calls[(order, "0x11")])
            figures[order] = (full, identity, max(full - identity, 0.0), cpu, driver_cpu[order] / ROUNDS, found)
        return figures, peak_kib_of(driver_pid)
    finally:
        subprocess.run([os.path.join(ROOT, "lab/down")], env=env, stdout=subprocess.DEVNULL, timeout=120)
        shutil.rmtree(work_dir, ignore_errors=True)


def main():
    if os.geteuid() != 0:
        sys.exit("the scan benchmark needs root (network namespaces)")
    for adapters in ADAPTER_COUNTS:
        figures, peak = measure(adapters)
        full, identity, ip_phase, cpu, driver, found = figures["side"]
        one_full, one_identity, one_ip, one_cpu, one_driver, one_found = figures["one"]
        name = "Scan%dAdapters" % adapters
        print("FIGURE %s %.0f" % (name, full * 1e9))
        print("FIGURE %sFloor %.0f" % (name, (QUIET_S + ip_phase) * 1e9))
        print("FIGURE %sOneByOne %.0f" % (name, one_full * 1e9))
        print("FIGURE %sIdentity %.0f" % (name, identity * 1e9))
        print("FIGURE %sIdentityFloor %.0f" % (name, QUIET_S * 1e9))
        print("FIGURE %sIdentityOneByOne %.0f" % (name, one_identity * 1e9))
        print("NOTE %d adapters: IP phase %.1f ms side by side, %.1f ms one by one (%d and %d of %d devices found)" %
              (adapters, ip_phase * 1e3, one_ip * 1e3, found, one_found, DEVICES))
        print("NOTE %d adapters: library CPU per full scan %.1f ms side by side, %.1f ms one by one" %
              (adapters, cpu * 1e3, one_cpu * 1e3))
        print("NOTE %d adapters: ksdrvd CPU per full scan %.1f ms side by side, %.1f ms one by one" %
              (adapters, driver, one_driver))
        print("NOTE %d adapters: ksdrvd peak resident memory %d KiB" % (adapters, peak))


if __name__ == "__main__":
    main()
