#!/usr/bin/python3
"""Drives the web console in headless Chromium at a phone's window size (used by scripts/web-proof).

usage: lq_web_proof.py BASE_URL SHOTS_DIR WORK_DIR [TRACK]
       lq_web_proof.py BASE_URL SHOTS_DIR WORK_DIR --alarm
TRACK is the library number the entry plays (1 when not given).
Prints "key H:MM:SS" and "due EPOCH" of the entry it added, one line each.
With --alarm, the admin starts the alarm from the today page (the button, the question, the
confirmation), sees it running on the page and stops it; prints "alarm started EPOCH" and
"alarm stopped EPOCH".
"""
import datetime
import os
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

base, shots, work = sys.argv[1], sys.argv[2], sys.argv[3]
track = sys.argv[4] if len(sys.argv) > 4 else "1"


def browser(profile):
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=390,844",
                "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--user-data-dir=" + os.path.join(work, profile), "--lang=zh-CN"):
        opts.add_argument(arg)
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)
    d.set_page_load_timeout(30)
    return d


def fail(text):
    print("FAILED: " + text)
    sys.exit(1)


def shot(d, name):
    d.save_screenshot(os.path.join(shots, name + ".png"))


def full_shot(d, name):
    """The whole page, however long, at a phone's 390 px width."""
    metrics = {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True}
    d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
    metrics["height"] = min(int(d.execute_script("return document.documentElement.scrollHeight")), 6000)
    d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
    shot(d, name)
    d.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def settle(d, condition, what):
    """Waits (at most 15 s) for the page a click led to."""
    try:
        WebDriverWait(d, 15).until(lambda drv: condition(drv))
    except Exception:
        fail("%s (at %s)" % (what, d.current_url))


def login(d, name, password):
    d.get(base + "/login")
    d.find_element(By.NAME, "name").send_keys(name)
    d.find_element(By.NAME, "password").send_keys(password)
    d.find_element(By.ID, "login").click()
    settle(d, lambda drv: drv.current_url.rstrip("/") == base and "今天" in drv.title, name + " was not logged in")


def alarm_run():
    d = browser("admin-alarm")
    try:
        login(d, "admin", "admin-pw")
        button = d.find_elements(By.ID, "alarm")
        if not button:
            fail("the today page offers no 紧急铃 button")
        shot(d, "web-alarm-button")
        button[0].click()
        settle(d, lambda drv: "确定要响紧急铃吗" in drv.page_source, "the 紧急铃 button asked nothing")
        full_shot(d, "web-alarm-question")
        d.find_element(By.ID, "confirm").click()
        settle(d, lambda drv: "紧急铃已开始" in drv.page_source, "the start was not confirmed")
        print("alarm started %.3f" % datetime.datetime.now().timestamp())
        d.get(base + "/")
        if "紧急铃正在响" not in d.page_source or not d.find_elements(By.ID, "alarm-stop"):
            fail("the today page does not show the alarm running with its stop button")
        full_shot(d, "web-alarm-running")
        d.find_element(By.ID, "alarm-stop").click()
        settle(d, lambda drv: "紧急铃已停止" in drv.page_source, "the stop was not confirmed")
        print("alarm stopped %.3f" % datetime.datetime.now().timestamp())
        if d.find_elements(By.ID, "alarm-stop"):
            fail("the stop button is still offered after the stop")
        shot(d, "web-alarm-stopped")
    finally:
        d.quit()


if track == "--alarm":
    alarm_run()
    sys.exit(0)

admin = browser("admin")
try:
    d = admin
    d.get(base + "/")
    assert "/login" in d.current_url, d.current_url  # no session: the login page
    shot(d, "web-login")
    login(d, "admin", "admin-pw")
    shot(d, "web-today")
    d.get(base + "/schedule")
    due = datetime.datetime.now().replace(microsecond=0) + datetime.timedelta(seconds=10)
    key = "%d:%02d:%02d" % (due.hour, due.minute, due.second)
    # The time field is a native picker on a phone; its value is set as the picker would.
    d.execute_script("arguments[0].value = arguments[1]", d.find_element(By.ID, "time"), due.strftime("%H:%M:%S"))
    d.find_element(By.CSS_SELECTOR, "input[name=track][value='%s']" % track).click()
    shot(d, "web-schedule-editor")
    d.find_element(By.ID, "save").click()
    settle(d, lambda drv: "已保存" in drv.page_source, "the save was not confirmed")
    page = d.page_source
    if ">%s<" % key not in page:
        fail("the list does not show %s" % key)
    shot(d, "web-schedule-saved")
    d.get(base + "/")
    if "下一次：今天 " + key not in d.page_source:
        fail("the today page does not name %s as the next bell" % key)
    shot(d, "web-today-next")
    d.get(base + "/library")
    shot(d, "web-library")
    d.get(base + "/settings")
    shot(d, "web-settings")
    # The calendar: tomorrow (today's bell must ring) is picked by a click in its month and set
    # off with a label; the month shows it, and fits a phone's width.
    tomorrow = datetime.date.today() + datetime.timedelta(days=1)
    d.get(base + "/calendar?month=" + tomorrow.strftime("%Y-%m"))
    d.find_element(By.CSS_SELECTOR, "#month a[href*='date=%s']" % tomorrow.isoformat()).click()
    if d.find_element(By.NAME, "date").get_attribute("value") != tomorrow.isoformat():
        fail("a click on %s did not pick it" % tomorrow)
    Select(d.find_element(By.NAME, "action")).select_by_value("off")
    d.find_element(By.NAME, "label").send_keys("网页校历")
    d.find_element(By.CSS_SELECTOR, "form[action='/calendar/day'] button[type=submit]").click()
    settle(d, lambda drv: "日期已设定" in drv.page_source, "the day was not set")
    cell = d.find_element(By.CSS_SELECTOR, "#month td[title^='%s']" % tomorrow.isoformat())
    if "休息 网页校历" not in cell.text:
        fail("the month does not show %s off: %r" % (tomorrow, cell.text))
    right, screen = d.execute_script(
        "return [document.getElementById('month').getBoundingClientRect().right, window.innerWidth]")
    if right > screen + 1:
        fail("the month is wider than the phone's screen (%s > %s)" % (right, screen))
    shot(d, "web-calendar")
    # Every page whole at 390 px, for the screenshots only: the entry's editor with its track
    # list and day boxes, the questions before a delete (left unanswered), the history, the users.
    for name, path in (("today", "/"), ("schedule-edit", "/schedule?edit=" + key), ("library", "/library"),
                       ("settings", "/settings"), ("calendar", "/calendar"), ("history", "/history"),
                       ("users", "/users"),
                       ("schedule-delete", "/schedule/delete?key=" + key), ("users-delete", "/users/delete?name=clerk")):
        d.get(base + path)
        full_shot(d, "web-full-" + name)
finally:
    admin.quit()

clerk = browser("clerk")
try:
    d = clerk
    login(d, "clerk", "clerk-pw")
    if d.find_elements(By.CSS_SELECTOR, "a[href='/schedule']"):
        fail("the clerk is offered the schedule")
    d.get(base + "/schedule")
    if "没有权限" not in d.page_source:
        fail("the clerk can open the schedule")
    shot(d, "web-clerk-refused")
    # A save made up in the page (the session's own form token, the same origin): the server
    # still refuses it.
    token = d.find_element(By.NAME, "form_token").get_attribute("value")
    other = due + datetime.timedelta(seconds=30)
    d.execute_script(
        """const f = document.createElement('form'); f.method = 'post'; f.action = '/schedule/save';
        for (const [n, v] of Object.entries(arguments[0])) {
            const i = document.createElement('input'); i.type = 'hidden'; i.name = n; i.value = v; f.appendChild(i); }
        document.body.appendChild(f); f.submit();""",
        {"form_token": token, "time": other.strftime("%H:%M:%S"), "repeat": "1", "track": track, "kind": "0"})
    settle(d, lambda drv: "/schedule/save" in drv.current_url and "没有权限" in drv.page_source,
           "the clerk's made-up save was not refused")
    shot(d, "web-clerk-save-refused")
finally:
    clerk.quit()

print("key " + key)
print("due %d" % due.timestamp())
