#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""ondra-web's jobs against ondra-sim devices, read back with ondractl.
usage: test_web_jobs.py ONDRA_WEB ONDRA_SIM ONDRACTL"""
import datetime
import json
import subprocess
import sys
import unittest

import web_gateway as wg
from web_gateway import Gateway, Sim, wait_for, ws_read

CTL = None
USERS = {"ada": ("admin", "admin-pass-1"), "otto": ("operator", "operator-pass-2"),
         "vera": ("viewer", "viewer-pass-3")}
FIVE = ["127.0.0.%d" % i for i in range(1, 6)]


def ctl(port, host, *args):
    r = subprocess.run([CTL, "--host", host, "--port", str(port), "--timeout", "3000", *args],
                       capture_output=True, text=True, timeout=60)
    return r


def info(port, host):
    r = ctl(port, host, "info")
    if r.returncode != 0:
        raise AssertionError("ondractl info %s: %d %s" % (host, r.returncode, r.stderr))
    return json.loads(r.stdout)


class JobsTest(wg.SimGatewayTest):
    USERS = USERS
    SIM_COUNT = len(FIVE)
    SIM_NAME = "JOBS"
    SIM_EXTRA = ["--reboot-seconds", "1"]

    def test_a_viewer_reads_but_cannot_change_and_nothing_is_sent(self):
        before = info(self.sim.port, "127.0.0.2")["printmode"]
        for body in [{"command": "settings", "args": {"printmode": 1 - before}, "targets": ["127.0.0.2"]},
                     {"command": "set-printmode", "args": [1 - before], "targets": ["127.0.0.2"]},
                     {"command": "reboot", "targets": ["127.0.0.2"]}]:
            with self.subTest(body=body):
                r = self.call("vera", "POST", "/api/v1/jobs", body)
                self.assertEqual(r.status, 403, r.body)
        self.assertEqual(info(self.sim.port, "127.0.0.2")["printmode"], before)
        self.assertFalse(any(e["who"] == "vera" and "printmode" in e["what"] for e in self.audit()))
        job = self.run_job("vera", {"command": "details", "targets": ["127.0.0.2"]})
        report = job["reports"][0]
        self.assertEqual((report["verdict"], report["details"]["name"]), ("answered", "JOBS-0002"))

    def test_an_operator_sets_print_mode_on_five_devices(self):
        cookie, _ = self.sessions["otto"]
        s, head = self.gw.websocket(cookie, origin="http://" + self.gw.host)
        try:
            self.assertTrue(head.startswith("HTTP/1.1 101"), head)
            job = self.run_job("otto", {"command": "settings", "args": {"printmode": 1},
                                        "targets": FIVE})
            self.assertEqual([r["verdict"] for r in job["reports"]], ["answered"] * 5)
            # The reports reached the operator's page over the socket as well, in batches.
            pushed = {}
            while True:
                _, payload = ws_read(s)
                m = json.loads(payload).get("job")
                if m and m["id"] == job["id"]:
                    for r in m["reports"]:
                        pushed[r["index"]] = r["verdict"]
                    if m["state"] == "finished":
                        break
            self.assertEqual(pushed, {i: "answered" for i in range(5)})
            self.assertEqual([r["ok"] for r in job["reports"]], [True] * 5)
            # State and times as keys and UTC instants, never as worded text.
            self.assertFalse(job["stopped"])
            started, ended = (datetime.datetime.fromisoformat(job[k].replace("Z", "+00:00"))
                              for k in ("started", "ended"))
            self.assertEqual(started.utcoffset(), datetime.timedelta(0))
            self.assertLessEqual(started, ended)
        finally:
            s.close()
        for host in FIVE:
            self.assertEqual(info(self.sim.port, host)["printmode"], 1, host)
        entries = [e for e in self.audit() if e["who"] == "otto" and e["what"] == "settings printmode=1"]
        self.assertEqual(sorted(e["outcome"] for e in entries)[0].count("answered"), 5)
        self.assertTrue(all(e["devices"] == ", ".join(FIVE) for e in entries))
        self.assertIn("started", [e["outcome"] for e in entries])

    def test_reboot_is_sent_and_the_device_comes_back(self):
        job = self.run_job("otto", {"command": "reboot", "targets": ["127.0.0.4"]})
        self.assertEqual(job["reports"][0]["verdict"], "sent")
        wait_for(lambda: ctl(self.sim.port, "127.0.0.4", "info").returncode == 0, timeout=30,
                 what="the device to answer after its restart")
        self.assertTrue(any(e["what"] == "reboot" and e["outcome"] == "127.0.0.4 sent"
                            for e in self.audit()))

    def test_a_refusal_carries_the_devices_reason_and_names_are_text(self):
        markup = "<img src=x onerror=alert(1)>"
        job = self.run_job("otto", {"command": "set-name", "args": [markup], "targets": ["127.0.0.3"]})
        self.assertEqual(job["reports"][0]["verdict"], "answered", job)
        job = self.run_job("vera", {"command": "info", "targets": ["127.0.0.3"]})
        self.assertEqual(job["reports"][0]["reply"]["name"], markup)
        # The app keys in the device's answer never leave the gateway.
        remote = job["reports"][0]["reply"]
        keys = [v.get("appkey") for v in remote.values() if isinstance(v, dict) and "appkey" in v]
        self.assertTrue(all(k in ("", "***") for k in keys), remote)
        # Port 0 is in the operation's range, the device itself refuses it.
        job = self.run_job("otto", {"command": "set-usb-ports", "args": [1, 2, 3, 0],
                                    "targets": ["127.0.0.3"]})
        report = job["reports"][0]
        self.assertEqual((report["verdict"], report["error"]), ("refused", "port3 must be 1 to 65535"))
        self.assertFalse(report["ok"])
        self.assertTrue(any(e["outcome"] == "127.0.0.3 refused (port3 must be 1 to 65535)"
                            for e in self.audit()))
        self.run_job("otto", {"command": "set-name", "args": ["JOBS-0003"], "targets": ["127.0.0.3"]})

    def test_bad_jobs_are_refused_before_anything_is_sent(self):
        cases = [
            ("otto", {"command": "nothing", "targets": FIVE}, 400),
            ("otto", {"command": "settings", "args": {"printmode": 2}, "targets": FIVE}, 400),
            ("otto", {"command": "settings", "args": {}, "targets": FIVE}, 400),
            ("otto", {"command": "set-printmode", "args": ["x"], "targets": FIVE}, 400),
            ("otto", {"command": "set-printmode", "args": [], "targets": FIVE}, 400),
            ("otto", {"command": "set-name", "args": ["-"], "targets": FIVE}, 400),
            ("otto", {"command": "set-remote", "args": ["a"] * 8, "targets": FIVE}, 403),
            ("otto", {"command": "send", "args": ["{}"], "targets": FIVE}, 403),
            ("otto", {"command": "update", "args": ["/etc/passwd"], "targets": FIVE}, 403),
            ("ada", {"command": "update", "args": ["/etc/passwd"], "targets": FIVE}, 400),
            ("otto", {"command": "info", "targets": []}, 400),
            ("otto", {"command": "info", "targets": "127.0.0.1"}, 400),
            ("otto", {"command": "info", "targets": ["999.0.0.1"]}, 400),
            ("otto", {"command": "info", "targets": ["127.0.0.1:0"]}, 400),
            ("otto", {"command": "info", "targets": ["127.0.0.1:x"]}, 400),
            ("otto", {"command": "info", "targets": ["mqtt:a+b"]}, 400),
            ("otto", {"command": "info", "targets": [1]}, 400),
        ]
        for user, body, status in cases:
            with self.subTest(body=body):
                r = self.call(user, "POST", "/api/v1/jobs", body)
                self.assertEqual(r.status, status, r.body)
                self.assertIsInstance(r.json()["error"], str)

    def test_jobs_belong_to_their_owner(self):
        job = self.run_job("otto", {"command": "info", "targets": ["127.0.0.1"]})
        self.assertEqual(self.call("vera", "GET", "/api/v1/jobs/" + job["id"]).status, 404)
        self.assertEqual(self.call("vera", "POST", "/api/v1/jobs/%s/stop" % job["id"]).status, 404)
        self.assertEqual(self.call("ada", "GET", "/api/v1/jobs/" + job["id"]).status, 200)
        self.assertEqual(self.call("otto", "GET", "/api/v1/jobs/nothing").status, 404)


class StopTest(unittest.TestCase):
    def test_a_stopped_job_starts_no_new_device(self):
        # Silent devices hold every worker for the reply wait, more of them than workers.
        discovery = wg.free_udp_port()
        sim = Sim(discovery, 70, "SILENT", extra=["--fault", "silent"])
        gw = Gateway({"otto": ("operator", "operator-pass-2")}, device_port=sim.port,
                     discovery_port=discovery)
        try:
            cookie, csrf = gw.login("otto", "operator-pass-2")
            targets = ["127.0.0.%d" % i for i in range(1, 71)]
            wg.wait_devices(gw, cookie, targets)
            r = gw.request("POST", "/api/v1/jobs", {"command": "info", "targets": targets},
                           cookie=cookie, csrf=csrf)
            self.assertEqual(r.status, 202, r.body)
            jid = r.json()["id"]
            # A second job of the same user waits for the first.
            self.assertEqual(gw.request("POST", "/api/v1/jobs", {"command": "info", "targets": targets},
                                        cookie=cookie, csrf=csrf).status, 409)
            r = gw.request("POST", "/api/v1/jobs/%s/stop" % jid, cookie=cookie, csrf=csrf)
            self.assertIn(r.json()["state"], ("stopping", "finished"))
            job = wait_for(lambda: (lambda j: j if j["state"] == "finished" else None)(
                gw.request("GET", "/api/v1/jobs/" + jid, cookie=cookie).json()), timeout=60,
                what="the stopped job to end")
            verdicts = [r["verdict"] for r in job["reports"]]
            self.assertIn("skipped", verdicts)
            self.assertNotIn("answered", verdicts)
            # The stop is said as a fact, for the page to word in its language.
            self.assertTrue(job["stopped"])
        finally:
            gw.close()
            sim.close()


if __name__ == "__main__":
    wg.WEB, wg.SIM, CTL = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"])
