#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The gateway's answers to the rules every front end shares (tests/data/operation_rules.json),
through the API: a value outside an operation's range or check is refused with the same
words before anything is sent, a restore file is held to the same rules, and set_remote is
done only when the device says 1. Devices are ondra-sim devices, read back with ondractl,
and a scripted TCP peer that answers set_remote with each case's reply.
usage: test_web_rules.py ONDRA_WEB ONDRA_SIM ONDRACTL"""
import json
import os
import socket
import sys
import threading
import unittest

import web_gateway as wg

ctl = wg.ctl
USERS = {"ada": ("admin", "admin-pass-1"), "otto": ("operator", "operator-pass-2")}
RULES_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                          "operation_rules.json")
# The device the command cases go to, and the one the restore cases write.
COMMANDS_HOST, RESTORE_HOST = "127.0.0.1", "127.0.0.2"
REMOTE_VALUES = ["id", "key", "dv", "u", "id2", "key2", "dv2", "u2"]


def rules():
    with open(RULES_PATH) as f:
        return json.load(f)




def framed(text):
    """A packet as a device frames it: 55 AA, the size and the byte sum, little-endian."""
    body = text.encode()
    return (b"\x55\xaa" + len(body).to_bytes(2, "little") +
            (sum(body) & 0xFFFFFFFF).to_bytes(4, "little") + body)


class ScriptedDevice:
    """A device on a free loopback port answering every command with `reply`; it keeps the
    texts of the commands it was sent, each checked against its header byte for byte."""

    def __init__(self, reply):
        self.reply = framed(reply)
        self.commands = []
        self.errors = []
        self.lock = threading.Lock()
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(8)
        self.port = self.server.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        def exact(n):
            b = b""
            while len(b) < n:
                chunk = conn.recv(n - len(b))
                if not chunk:
                    return None
                b += chunk
            return b
        with conn:
            conn.settimeout(30)
            try:
                while True:
                    head = exact(8)
                    if head is None:
                        return
                    size = int.from_bytes(head[2:4], "little")
                    body = exact(size)
                    if body is None:
                        return
                    want = (b"\x55\xaa" + size.to_bytes(2, "little") +
                            (sum(body) & 0xFFFFFFFF).to_bytes(4, "little"))
                    with self.lock:
                        if head != want:
                            self.errors.append("header %s, expected %s for %r"
                                               % (head.hex(), want.hex(), body))
                        self.commands.append(body.decode(errors="replace"))
                    conn.sendall(self.reply)
            except OSError:
                return

    def sent(self, command):
        with self.lock:
            return [c for c in self.commands if '"%s"' % command in c]

    def close(self):
        self.server.close()


class RulesTest(wg.SimGatewayTest):
    USERS = USERS
    SIM_COUNT = 2
    SIM_NAME = "RULES"

    def audit_mark(self):
        entries = self.call("ada", "GET", "/api/v1/audit?limit=1").json()["entries"]
        return entries[0]["id"] if entries else 0

    def audited_since(self, mark, what):
        return [e for e in self.audit() if e["id"] > mark and e["what"].startswith(what)]

    def device_values(self, host):
        """What the device holds; its running time goes on by itself."""
        info = ctl(self.sim.port, host, "info")
        info.pop("runtime", None)
        return info, ctl(self.sim.port, host, "network")

    def upload(self, data, name):
        r = self.call("ada", "POST", "/api/v1/uploads",
                      {"kind": "backup", "size": len(data), "name": name})
        self.assertEqual(r.status, 201, r.body)
        upload = r.json()["id"]
        cookie, csrf = self.sessions["ada"]
        r = self.gw.request("PUT", "/api/v1/uploads/%s?offset=0" % upload, cookie=cookie,
                            csrf=csrf, raw_body=data,
                            headers={"Content-Type": "application/octet-stream"})
        self.assertEqual((r.status, r.json()["complete"]), (200, True), r.body)
        return upload

    def test_commands_out_of_their_rules_are_refused_before_sending(self):
        for case in rules()["commands"]:
            with self.subTest(case["case"]):
                before = self.device_values(COMMANDS_HOST)
                mark = self.audit_mark()
                body = {"command": case["command"], "args": case["args"],
                        "targets": [COMMANDS_HOST]}
                if "refused" not in case:
                    job = self.run_job("ada", body)
                    self.assertEqual([r["verdict"] for r in job["reports"]], ["answered"], job)
                    continue
                r = self.call("ada", "POST", "/api/v1/jobs", body)
                self.assertEqual(r.status, 400, r.body)
                refusal = r.json()
                self.assertEqual(refusal["error"], case["refused"])
                for key in ("field", "text"):
                    if key in case:
                        self.assertEqual(refusal.get(key), case[key], refusal)
                self.assertEqual(self.audited_since(mark, case["command"]), [])
                self.assertEqual(self.device_values(COMMANDS_HOST), before)

    def test_a_restore_file_is_held_to_the_same_rules(self):
        for i, case in enumerate(rules()["restores"]):
            with self.subTest(case["case"]):
                name = "rules-%d.json" % i
                entry = {"target": RESTORE_HOST, "way": "net", "port": self.sim.port,
                         "system": case["system"]}
                upload = self.upload(json.dumps({"devices": [entry]}).encode(), name)
                before = self.device_values(RESTORE_HOST)
                mark = self.audit_mark()
                body = {"command": "restore", "upload": upload, "dryRun": False}
                if "refused" not in case:
                    job = self.run_job("ada", body)
                    self.assertEqual([r["verdict"] for r in job["reports"]], ["answered"], job)
                    self.assertEqual(ctl(self.sim.port, RESTORE_HOST, "info")["name"],
                                     case["system"]["name"])
                    continue
                r = self.call("ada", "POST", "/api/v1/jobs", body)
                self.assertEqual(r.status, 400, r.body)
                self.assertIn(case["refused"], r.json()["error"])
                self.assertEqual(self.audited_since(mark, "restore " + name), [])
                self.assertEqual(self.device_values(RESTORE_HOST), before)

    def test_set_remote_is_done_only_when_the_device_says_one(self):
        for case in rules()["remoteReplies"]:
            with self.subTest(case["case"]):
                device = ScriptedDevice(case["reply"])
                try:
                    target = "127.0.0.1:%d" % device.port
                    r = self.call("ada", "POST", "/api/v1/devices", {"address": target})
                    self.assertEqual(r.status, 201, r.body)
                    job = self.run_job("ada", {"command": "set-remote", "args": REMOTE_VALUES,
                                               "targets": [target]})
                    report = job["reports"][0]
                    if "refused" in case:
                        self.assertEqual((report["verdict"], report["ok"]), ("refused", False),
                                         report)
                        self.assertIn(case["refused"], report["error"])
                    else:
                        self.assertEqual((report["verdict"], report["ok"]), ("answered", True),
                                         report)
                    self.assertEqual(len(device.sent("set_remote")), 1, device.commands)
                    self.assertEqual(device.errors, [])
                    self.assertEqual(self.call("ada", "DELETE", "/api/v1/devices/" + target).status,
                                     200)
                finally:
                    device.close()

    def test_backup_is_an_admins_job(self):
        backups = os.path.join(self.gw.state, "backups")

        def files():
            return sorted(os.listdir(backups)) if os.path.isdir(backups) else []
        before = files()
        r = self.call("otto", "POST", "/api/v1/jobs",
                      {"command": "backup", "targets": [COMMANDS_HOST]})
        self.assertEqual(r.status, 403, r.body)
        self.assertEqual(files(), before)
        job = self.run_job("ada", {"command": "backup", "targets": [COMMANDS_HOST]})
        self.assertEqual([r["verdict"] for r in job["reports"]], ["answered"], job)
        r = self.call("ada", "GET", job["backup"])
        self.assertEqual(r.status, 200, r.body)
        self.assertEqual([d["target"] for d in json.loads(r.body)["devices"]], [COMMANDS_HOST])

    def test_settings_out_of_range_are_refused(self):
        before = self.device_values(COMMANDS_HOST)
        r = self.call("otto", "POST", "/api/v1/jobs", {"command": "settings",
                                                       "args": {"printmode": 5},
                                                       "targets": [COMMANDS_HOST]})
        self.assertEqual(r.status, 400, r.body)
        self.assertIn("printmode must be a whole number from 0 to 1", r.json()["error"])
        self.assertEqual(self.device_values(COMMANDS_HOST), before)


if __name__ == "__main__":
    wg.WEB, wg.SIM, wg.CTL = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"])
