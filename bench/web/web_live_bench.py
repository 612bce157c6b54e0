#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""ondra-web's cost of the live device table: CPU (share of one core) and resident memory
of the gateway while COUNT simulated devices announce every second, first with no browser
attached, then with one live WebSocket client that reads everything.
usage: web_live_bench.py ONDRA_WEB ONDRA_SIM [--count N] [--seconds S]"""
import argparse
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "web"))
import web_gateway as wg  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def measure(pid, seconds):
    """(CPU % of one core, largest RSS in MiB) over `seconds`."""
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    peak = 0.0
    while time.monotonic() - start < seconds:
        peak = max(peak, rss_mib(pid))
        time.sleep(0.5)
    used = cpu_seconds(pid) - start_cpu
    return 100.0 * used / (time.monotonic() - start), max(peak, rss_mib(pid))


def arguments():
    """ONDRA_WEB ONDRA_SIM [--count N] [--seconds S], the programs taken by web_gateway."""
    p = argparse.ArgumentParser()
    p.add_argument("web")
    p.add_argument("sim")
    p.add_argument("--count", type=int, default=10000)
    p.add_argument("--seconds", type=float, default=20)
    a = p.parse_args()
    wg.WEB, wg.SIM = a.web, a.sim
    return a


def announcing_gateway(count):
    """(gateway, simulator, a viewer's cookie) once all `count` devices announcing every
    second are in the gateway's table."""
    discovery = wg.free_udp_port()
    gw = wg.Gateway({"bench": ("viewer", "bench-pass-1")}, discovery_port=discovery)
    sim = wg.Sim(discovery, count, "BENCH")
    try:
        cookie, _ = gw.login("bench", "bench-pass-1")
        wg.wait_for(lambda: len(gw.request("GET", "/api/v1/devices", cookie=cookie)
                                .json()["devices"]) >= count,
                    timeout=120, what="every device in the table")
    except BaseException:
        sim.close()
        gw.close()
        raise
    return gw, sim, cookie


def main():
    a = arguments()
    gw, sim, cookie = announcing_gateway(a.count)
    try:
        measure(gw.pid(), 2)  # settle
        cpu0, rss0 = measure(gw.pid(), a.seconds)
        print("unattached: %.2f %% of a core, RSS %.1f MiB" % (cpu0, rss0))

        s, head = gw.websocket(cookie, origin="http://" + gw.host)
        if not head.startswith("HTTP/1.1 101"):
            raise SystemExit("no WebSocket: " + head)
        got = {"messages": 0, "bytes": 0}
        stop = threading.Event()

        def read():
            s.settimeout(None)  # closing the socket ends the loop
            while not stop.is_set():
                try:
                    _, payload = wg.ws_read(s)
                except (OSError, EOFError):
                    return
                got["messages"] += 1
                got["bytes"] += len(payload)
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        measure(gw.pid(), 2)
        cpu1, rss1 = measure(gw.pid(), a.seconds)
        stop.set()
        s.shutdown(2)
        s.close()
        reader.join(timeout=5)
        print("attached: %.2f %% of a core, RSS %.1f MiB (%d messages, %.1f MiB read)"
              % (cpu1, rss1, got["messages"], got["bytes"] / 1048576))
        print("attached/unattached CPU ratio %.2f, RSS ratio %.2f"
              % (cpu1 / cpu0 if cpu0 else 0, rss1 / rss0 if rss0 else 0))
    finally:
        sim.close()
        gw.close()


if __name__ == "__main__":
    main()
