#!/usr/bin/env python3
"""Many programs on one frame service: a scan's wall time while 0, 1 and 4 other programs scan at the same
moment, and ksdrvd's peak memory with 64 clients that hold an adapter and flood it with requests without ever
reading a reply.

Prints FIGURE lines (nanoseconds) for bench/run and NOTE lines with the memory. Each scan is one all-info sweep
over the adapters side by side (flags 0x11, the console's scan) timed in its own process by bench/scan_call; the
figure is the median over the rounds of the scan whose process started last. Needs root (network namespaces).
"""
import os
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_bench import BUILD, bench_lab, peak_kib_of  # noqa: E402

SEGMENTS, PER_SEGMENT, ROUNDS = 2, 20, 5
OTHERS = (0, 1, 4)
CLIENTS, FLOOD_SECONDS = 64, 3.0
CONTROL, IOCTL_OPEN_DEVICE, IOCTL_QUERY_BINDING = 1, 0x12C800, 0x12C80C


def fleet():
    segments = []
    for s in range(SEGMENTS):
        devices = [{
            "mac": "00:C0:4E:07:%02X:%02X" % (0x60 + s, d),
            "status": "application",
            "app_type": "ravelink",
            "software": "Ravelink 3.09 11/13",
            "ip": {"address": "198.18.%d.%d" % (s + 1, d + 10), "mask": "255.255.255.0",
                   "gateway": "198.18.%d.1" % (s + 1)},
        } for d in range(PER_SEGMENT)]
        segments.append({"name": "share%d" % s, "devices": devices})
    return {"segments": segments}


def message(kind, ident, arg0, arg1, payload=b""):
    return b"KSDV" + struct.pack("<HHIII", 1, kind, ident, arg0, arg1) + payload


def scan_beside(env, others):
    """Wall seconds of one scan started together with `others` other scanning processes."""
    call = [os.path.join(BUILD, "bench/scan_call"), "1", "0", "console"]
    procs = [subprocess.Popen(call, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
             for _ in range(others + 1)]
    outputs = [p.communicate(timeout=120) for p in procs]
    for p, (_, err) in zip(procs, outputs):
        if p.returncode != 0:
            sys.exit("scan failed: " + err.strip())
    return float(outputs[-1][0].split()[2]) / 1e9


def flood(socket_path, adapter):
    """CLIENTS handles on `adapter`, each sending requests until the service stops taking them."""
    clients = []
    name = adapter.encode("utf-16-le")
    request = message(CONTROL, 2, IOCTL_QUERY_BINDING, 4096, bytes(20))
    for _ in range(CLIENTS):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        s.connect(socket_path)
        s.send(message(CONTROL, 1, IOCTL_OPEN_DEVICE, 0, name))
        clients.append(s)
    end = time.monotonic() + FLOOD_SECONDS
    while time.monotonic() < end:
        for s in clients:
            try:
                for _ in range(64):
                    s.send(request, socket.MSG_DONTWAIT)
            except BlockingIOError:
                pass
        time.sleep(0.01)
    return clients


def main():
    with bench_lab(fleet(), "share") as (scan_env, driver_pid):
        for others in OTHERS:
            walls = sorted(scan_beside(scan_env, others) for _ in range(ROUNDS))
            label = "ScanAlone" if others == 0 else "ScanBeside%d" % others
            print("FIGURE %s %.0f" % (label, walls[ROUNDS // 2] * 1e9))
        before = peak_kib_of(driver_pid)
        clients = flood(scan_env["KSDRV_SOCKET"], "kslab-seg1")
        # Frames for every handle while they all sit on unread replies.
        scan_beside(scan_env, 0)
        during = peak_kib_of(driver_pid)
        for s in clients:
            s.close()
        print("NOTE ksdrvd peak resident memory %d KiB before, %d KiB with %d clients flooding requests "
              "without reading" % (before, during, CLIENTS))


if __name__ == "__main__":
    main()
