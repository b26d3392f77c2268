"""Times a search in a capture report in headless Chromium, for
bench_capturereport: the report opened from disk, then each query put in
the field and Enter pressed, until the browser has drawn the result. The
page builds its index while idle: the first query is searched at once after
opening, when the search builds what is left of the index, then again
after a pause, as when a user takes a moment to type. Prints one line per
figure; exit code 77, with the reason on standard error, when Chromium
cannot start.
"""

import sys
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CANNOT_START = 77
WAIT_SECONDS = 300
PAUSE_SECONDS = 5

# Puts the query in the field and presses Enter, which searches at once and
# goes to the first hit; answers once two frames have been drawn after it.
SEARCH = """
const done = arguments[arguments.length - 1];
const field = document.getElementById('search');
const start = performance.now();
field.value = arguments[0];
field.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
requestAnimationFrame(() => requestAnimationFrame(() =>
    done([performance.now() - start, document.getElementById('search-status').textContent])));
"""


def open_report(driver, report):
    """Opens the report; the milliseconds until its field shows."""
    start = time.monotonic()
    driver.get('file://' + report)
    field = WebDriverWait(driver, WAIT_SECONDS).until(lambda d: d.find_element(By.ID, 'search'))
    WebDriverWait(driver, WAIT_SECONDS).until(lambda d: field.is_displayed())
    return (time.monotonic() - start) * 1000


def search(driver, query, when):
    milliseconds, found = driver.execute_async_script(SEARCH, query)
    print('search %s"%s": %.0f ms (%s)' % (when, query, milliseconds, found))


def main(report, profile, queries):
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--user-data-dir=' + profile,
                     '--no-first-run', '--disable-background-networking', '--disable-component-update',
                     '--disable-sync', '--disable-extensions', '--window-size=1280,1024'):
        options.add_argument(argument)
    try:
        driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    except WebDriverException as error:
        print('Chromium cannot start: ' + error.msg, file=sys.stderr)
        return CANNOT_START
    try:
        driver.set_script_timeout(WAIT_SECONDS)
        print('opened in %.0f ms' % open_report(driver, report))
        search(driver, queries[0], 'at once after opening, ')
        open_report(driver, report)
        time.sleep(PAUSE_SECONDS)
        for query in queries:
            search(driver, query, '')
        return 0
    finally:
        driver.quit()


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
