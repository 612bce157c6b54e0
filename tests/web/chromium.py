# SPDX-License-Identifier: Apache-2.0
"""Debian's headless Chromium through its chromedriver, for the browser tests and benchmarks
(nothing downloads a browser of its own)."""
from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def chromium(width=420, height=900):
    options = webdriver.ChromeOptions()
    for arg in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-proxy-server",
                "--window-size=%d,%d" % (width, height), "--disable-dev-shm-usage"]:
        options.add_argument(arg)
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
