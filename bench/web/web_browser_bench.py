#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The device table in a real browser (Debian's headless Chromium) with COUNT simulated
devices announcing every second: the first paint of the whole table after logging in, the
browser's main-thread busy share with the table shown (Chrome's own TaskDuration metric),
and the gateway's CPU and memory with that browser attached against no browser, in one run.
The main thread's floor is the same browser showing the login page for as long.
usage: web_browser_bench.py ONDRA_WEB ONDRA_SIM [--count N] [--seconds S]"""
import os
import sys
import threading
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "web"))
sys.path.insert(0, HERE)
from chromium import chromium  # noqa: E402
from web_live_bench import announcing_gateway, arguments, measure  # noqa: E402

# Resolves with [the login's milliseconds (press to the device section shown: the password
# check is slow on purpose), then the milliseconds from there to the frame after the table
# holds `count` rows] (the table counts them in aria-rowcount, its header row included, and
# draws those on screen).
FIRST_PAINT = """
const [count, done] = arguments;
const t0 = performance.now();
let t1 = 0;
const check = () => {
  if (!t1 && !document.getElementById('devices').hidden) t1 = performance.now();
  const table = document.getElementById('table');
  const body = document.getElementById('rows');
  if (t1 && Number(table.getAttribute('aria-rowcount')) > count &&
      body.querySelector('tr:not(.spacer)')) {
    requestAnimationFrame(() => requestAnimationFrame(() => done([t1 - t0, performance.now() - t1])));
    return;
  }
  setTimeout(check, 2);
};
document.getElementById('login-button').click();
check();
"""


def busy_share(driver, seconds):
    """The share of wall time the page's main thread spent in tasks over `seconds`."""
    def task_seconds():
        metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        return next(m["value"] for m in metrics if m["name"] == "TaskDuration")
    t0, w0 = task_seconds(), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (task_seconds() - t0) / (time.monotonic() - w0)


def main():
    a = arguments()
    gw, sim, _ = announcing_gateway(a.count)
    driver = None
    try:
        measure(gw.pid(), 2)  # settle
        cpu0, rss0 = measure(gw.pid(), a.seconds)
        print("gateway, no browser: %.2f %% of a core, RSS %.1f MiB" % (cpu0, rss0))

        driver = chromium(1280)
        driver.set_script_timeout(120)
        driver.execute_cdp_cmd("Performance.enable", {})
        driver.get("http://%s/" % gw.host)
        wait = WebDriverWait(driver, 60)
        wait.until(lambda d: d.find_element(By.ID, "login").is_displayed())
        idle = busy_share(driver, a.seconds / 2)
        print("browser main thread on the login page: %.2f %% busy" % idle)
        driver.find_element(By.ID, "user").send_keys("bench")
        driver.find_element(By.ID, "password").send_keys("bench-pass-1")
        login, first = driver.execute_async_script(FIRST_PAINT, a.count)
        print("first paint of %d rows: %.0f ms after the login was accepted (the login took %.0f ms)"
              % (a.count, first, login))

        measure(gw.pid(), 2)
        gateway = {}
        both = threading.Thread(target=lambda: gateway.update(r=measure(gw.pid(), a.seconds)))
        both.start()
        shown = busy_share(driver, a.seconds)
        both.join()
        cpu1, rss1 = gateway["r"]
        print("browser main thread with the table shown: %.2f %% busy" % shown)
        print("gateway, one browser: %.2f %% of a core, RSS %.1f MiB" % (cpu1, rss1))
        print("main thread shown/login ratio %.2f" % (shown / idle if idle else 0))
        print("gateway browser/no browser CPU ratio %.2f, RSS ratio %.2f"
              % (cpu1 / cpu0 if cpu0 else 0, rss1 / rss0 if rss0 else 0))
    finally:
        if driver:
            driver.quit()
        sim.close()
        gw.close()


if __name__ == "__main__":
    main()
