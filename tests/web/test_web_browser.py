#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The page in headless Chromium (Debian's chromium and chromium-driver): log in, see the
devices ondra-sim announces, filter, switch the language, log out.
usage: test_web_browser.py ONDRA_WEB ONDRA_SIM SCREENSHOT_DIR"""
import os
import sys
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import web_gateway as wg
from web_gateway import Gateway, Sim

SHOTS = None


class BrowserTest(unittest.TestCase):
    def test_login_and_live_device_table(self):
        gw = Gateway({"bea": ("viewer", "browser-pass-1")})
        sim = Sim(gw.discovery_port, 2, "WEBPAGE")
        options = webdriver.ChromeOptions()
        for arg in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-proxy-server",
                    "--window-size=420,900", "--disable-dev-shm-usage"]:
            options.add_argument(arg)
        options.binary_location = "/usr/bin/chromium"
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        wait = WebDriverWait(driver, 30)
        try:
            driver.get("http://%s/" % gw.host)
            wait.until(lambda d: d.find_element(By.ID, "login").is_displayed())
            driver.find_element(By.ID, "user").send_keys("bea")
            driver.find_element(By.ID, "password").send_keys("wrong-password")
            driver.find_element(By.ID, "login-button").click()
            wait.until(lambda d: d.find_element(By.ID, "login-error").text != "")
            driver.find_element(By.ID, "password").clear()
            driver.find_element(By.ID, "password").send_keys("browser-pass-1")
            driver.find_element(By.ID, "login-button").click()

            def names(d):
                # Read in one step: the table body is replaced as batches arrive.
                return d.execute_script(
                    "return [...document.querySelectorAll('#rows tr td:first-child')]"
                    ".map((td) => td.textContent).sort();")
            wait.until(lambda d: names(d) == ["WEBPAGE-0001", "WEBPAGE-0002"])
            self.assertIn("bea", driver.find_element(By.ID, "who").text)

            driver.find_element(By.ID, "filter").send_keys("127.0.0.2")
            wait.until(lambda d: names(d) == ["WEBPAGE-0002"])
            driver.find_element(By.ID, "lang-chs").click()
            wait.until(lambda d: d.find_element(By.ID, "logout").text == "退出")
            driver.save_screenshot(os.path.join(SHOTS, "web_device_table.png"))

            driver.find_element(By.ID, "logout").click()
            wait.until(lambda d: d.find_element(By.ID, "login").is_displayed())
            self.assertEqual(gw.request("GET", "/api/v1/session").status, 401)
        finally:
            driver.quit()
            sim.close()
            gw.close()


if __name__ == "__main__":
    wg.WEB, wg.SIM, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"])
