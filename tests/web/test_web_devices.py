#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""ondra-web's device table as the limit of where jobs go, devices added by hand, and one
device's changes as the device view sends them, read back with ondractl.
usage: test_web_devices.py ONDRA_WEB ONDRA_SIM ONDRACTL"""
import json
import os
import sys
import unittest
import urllib.parse

import web_gateway as wg
from web_gateway import Sim

ctl = wg.ctl
USERS = {"ada": ("admin", "admin-pass-1"), "otto": ("operator", "operator-pass-2"),
         "vera": ("viewer", "viewer-pass-3")}
HEARD = ["127.0.0.%d" % i for i in range(1, 4)]
APPKEYS = ("sys-key-Zq81x", "vl-key-Wm27y")




class DevicesTest(wg.SimGatewayTest):
    USERS = USERS
    SIM_COUNT = len(HEARD)
    SIM_NAME = "DEV"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A device whose announcements never reach the gateway: known only once added.
        cls.far = Sim(wg.free_udp_port(), 1, "FAR")
        cls.far_key = "127.0.0.1:%d" % cls.far.port

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.far.close()

    def rows(self):
        return {r["address"]: r for r in self.call("vera", "GET", "/api/v1/devices").json()["devices"]}

    def test_jobs_go_only_to_devices_of_the_table(self):
        info = {"command": "info", "targets": [self.far_key]}
        for user in ("vera", "otto"):
            r = self.call(user, "POST", "/api/v1/jobs", info)
            self.assertEqual(r.status, 400, r.body)
            self.assertIn(self.far_key, r.json()["error"])
        # A heard device under another port is another host.
        r = self.call("vera", "POST", "/api/v1/jobs", {"command": "info", "targets": ["127.0.0.2:1"]})
        self.assertEqual(r.status, 400, r.body)
        self.assertIn("127.0.0.2:1", r.json()["error"])

        self.assertEqual(self.call("vera", "POST", "/api/v1/devices", {"address": self.far_key}).status, 403)
        r = self.call("otto", "POST", "/api/v1/devices", {"address": self.far_key})
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(self.rows()[self.far_key]["way"], "added")
        with open(os.path.join(self.gw.state, "devices.txt")) as f:
            self.assertIn("net " + self.far_key, f.read().split("\n"))
        job = self.run_job("vera", info)
        self.assertEqual((job["reports"][0]["verdict"], job["reports"][0]["reply"]["name"]),
                         ("answered", "FAR"))

        r = self.call("otto", "DELETE", "/api/v1/devices/" + urllib.parse.quote(self.far_key))
        self.assertEqual(r.status, 200, r.body)
        self.assertNotIn(self.far_key, self.rows())
        self.assertEqual(self.call("vera", "POST", "/api/v1/jobs", info).status, 400)
        entries = [(e["who"], e["what"], e["devices"], e["outcome"]) for e in self.audit()]
        self.assertIn(("otto", "device add", self.far_key, "ok"), entries)
        self.assertIn(("otto", "device remove", self.far_key, "ok"), entries)

    def test_device_numbers_are_added_and_removed(self):
        r = self.call("otto", "POST", "/api/v1/devices", {"deviceNo": "PS-77"})
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(self.rows()["PS-77"]["way"], "mqtt")
        self.assertEqual(self.call("otto", "POST", "/api/v1/devices", {"deviceNo": "PS-77"}).status, 409)
        self.assertEqual(self.call("otto", "DELETE", "/api/v1/devices/PS-77").status, 200)
        self.assertNotIn("PS-77", self.rows())

    def test_bad_additions_and_removals_are_refused(self):
        cases = [
            ("POST", {"address": "999.0.0.1"}, 400),
            ("POST", {"address": "127.0.0.1:0"}, 400),
            ("POST", {"address": "usb"}, 400),
            ("POST", {"address": "printer.example"}, 400),
            ("POST", {"deviceNo": "a+b"}, 400),
            ("POST", {"address": "127.0.0.9", "deviceNo": "7"}, 400),
            ("POST", {}, 400),
            ("DELETE", "127.0.0.99", 404),
        ]
        for method, body, status in cases:
            with self.subTest(body=body):
                if method == "POST":
                    r = self.call("otto", "POST", "/api/v1/devices", body)
                else:
                    r = self.call("otto", "DELETE", "/api/v1/devices/" + body)
                self.assertEqual(r.status, status, r.body)

    def test_a_heard_device_cannot_be_removed(self):
        r = self.call("otto", "DELETE", "/api/v1/devices/127.0.0.2")
        self.assertEqual(r.status, 400, r.body)
        self.assertIn("announcement", r.json()["error"])
        self.assertIn("127.0.0.2", self.rows())

    def test_a_name_set_from_the_view_is_read_back(self):
        job = self.run_job("otto", {"command": "set-name", "args": ["VIEW-NAME"], "targets": ["127.0.0.3"]})
        self.assertEqual(job["reports"][0]["verdict"], "answered", job)
        self.assertEqual(ctl(self.sim.port, "127.0.0.3", "info")["name"], "VIEW-NAME")

    def test_fixed_addressing_with_a_bad_field_is_refused_before_sending(self):
        good = ["127.0.0.1", "255.255.255.0", "127.0.0.254", "127.0.0.253"]
        before = ctl(self.sim.port, "127.0.0.1", "network")
        cases = []
        for i, (field, text) in enumerate([("ip", "msg001"), ("netmask", "msg002"),
                                           ("gateway", "msg003"), ("dns", "msg004")]):
            fields = list(good)
            fields[i] = "255.255.0.x" if field == "netmask" else "300.1.1.1"
            cases.append(({"command": "set-eth0", "args": [0, *fields]}, field, text))
        cases.append(({"command": "set-wlan", "args": ["AP", "pw", 0, good[0], "1.2.3", *good[2:]]},
                      "netmask", "msg002"))
        for body, field, text in cases:
            with self.subTest(body=body):
                r = self.call("otto", "POST", "/api/v1/jobs", dict(body, targets=["127.0.0.1"]))
                self.assertEqual(r.status, 400, r.body)
                self.assertEqual((r.json()["field"], r.json()["text"]), (field, text))
        self.assertEqual(ctl(self.sim.port, "127.0.0.1", "network"), before)
        self.assertFalse(any(e["what"].startswith(("set-eth0", "set-wlan")) for e in self.audit()))

    def test_remote_parameters_are_for_admins_and_keys_never_come_back(self):
        args = ["sys-id", APPKEYS[0], "D-1", "mqtt://127.0.0.1:1", "vl-id", APPKEYS[1], "D-2",
                "mqtt://127.0.0.1:2"]
        body = {"command": "set-remote", "args": args, "targets": ["127.0.0.2"]}
        self.assertEqual(self.call("otto", "POST", "/api/v1/jobs", body).status, 403)
        job = self.run_job("ada", body)
        self.assertEqual(job["reports"][0]["verdict"], "answered", job)
        job = self.run_job("ada", {"command": "info", "targets": ["127.0.0.2"]})
        reply = job["reports"][0]["reply"]
        self.assertEqual((reply["mqtt"]["appid"], reply["mqtt"]["appkey"]), ("sys-id", "***"))
        self.assertEqual(reply["veltra"]["appkey"], "***")
        self.assertEqual(ctl(self.sim.port, "127.0.0.2", "info")["mqtt"]["appkey"], APPKEYS[0])
        self.audit()
        for resp in self.gw.seen:
            for key in APPKEYS:
                self.assertNotIn(key.encode(), resp.body)
        # Only the app keys are masked: the rest names what was set.
        shown = "set-remote sys-id *** D-1 mqtt://127.0.0.1:1 vl-id *** D-2 mqtt://127.0.0.1:2"
        self.assertTrue(any(e["who"] == "ada" and e["what"] == shown for e in self.audit()))


if __name__ == "__main__":
    wg.WEB, wg.SIM, wg.CTL = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"])
