#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""ondra-web's survey of COUNT simulated devices: the time of a round (as the gateway
records it) against the floor of `ondractl info` on the same devices with as many at once
(the same fleet run, without the gateway), measured in turn in the same run; and the
gateway's resident memory while it surveys.
usage: web_survey_bench.py ONDRA_WEB ONDRA_SIM ONDRACTL [--count N] [--jobs J] [--rounds R]"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "web"))
import web_gateway as wg  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_live_bench import rss_mib  # noqa: E402

USERS = {"bench": ("viewer", "bench-pass-1")}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("web")
    p.add_argument("sim")
    p.add_argument("ctl")
    p.add_argument("--count", type=int, default=2000)
    p.add_argument("--jobs", type=int, default=8)
    p.add_argument("--rounds", type=int, default=5)
    a = p.parse_args()
    wg.WEB, wg.SIM = a.web, a.sim
    discovery = wg.free_udp_port()
    sim = wg.Sim(discovery, a.count, "BENCH", extra=["--announce-every", "5"])
    # Long enough that rounds never queue behind each other.
    period = 3 + a.count // 200
    hosts = tempfile.NamedTemporaryFile("w", prefix="ondra-bench-hosts-", delete=False)
    gw = wg.Gateway(USERS, web={"survey_seconds": period, "survey_jobs": a.jobs},
                    device_port=sim.port, discovery_port=discovery)
    try:
        cookie, _ = gw.login("bench", USERS["bench"][1])

        def table():
            rows = gw.request("GET", "/api/v1/devices", cookie=cookie).json()["devices"]
            return rows if len(rows) >= a.count else None
        # The floor asks the devices the gateway heard (the simulator skips some addresses).
        hosts.write("".join(r["address"] + "\n" for r in wg.wait_for(table, timeout=60)))
        hosts.close()

        def rounds():
            return [r for r in gw.request("GET", "/api/v1/fleet/history", cookie=cookie)
                    .json()["rounds"] if r["asked"] == a.count]
        floor = []
        peak = 0.0
        seen = 0
        deadline = time.monotonic() + (a.rounds + 2) * (period + 60)
        while seen < a.rounds and time.monotonic() < deadline:
            # The floor between two rounds, so that both meet the same machine.
            start = time.monotonic()
            r = subprocess.run([a.ctl, "--hosts", hosts.name, "--port", str(sim.port),
                                "--jobs", str(a.jobs), "--timeout", "5000", "info"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            floor.append(time.monotonic() - start)
            if r.returncode != 0:
                print("ondractl info failed (%d)" % r.returncode)
            wg.wait_for(lambda: len(rounds()) > seen, timeout=period + 120,
                        what="survey round %d" % (seen + 1))
            peak = max(peak, rss_mib(gw.pid()))
            seen = len(rounds())
        durations = [r["durationMs"] / 1000 for r in rounds()]
        answered = min(r["answered"] for r in rounds())
        ours, base = statistics.median(durations), statistics.median(floor)
        print("devices %d, %d at once: survey round median %.2f s (%d rounds, least answered "
              "%d), ondractl info median %.2f s (%d runs)"
              % (a.count, a.jobs, ours, len(durations), answered, base, len(floor)))
        print("gateway peak RSS %.1f MiB" % peak)
        print("survey/ondractl time ratio %.2f" % (ours / base))
    finally:
        gw.close()
        sim.close()
        os.unlink(hosts.name)


if __name__ == "__main__":
    main()
