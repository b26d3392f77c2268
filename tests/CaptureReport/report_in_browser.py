"""Drives headless Chromium over a capture report opened from disk and
prints what a user would see, as JSON, for tst_CaptureReportBrowser:
the number of menu items, where the link of an item whose page is shown
under another leads, the first page's table once opened, whether its
headings stay in sight when it scrolls and how a click on one sorts it, the
items left by a search for that page's label, what a search for a value of
the last page shows, the header's warnings and rows, the text of the report
printed to PDF, and the console's errors.

Exit code 77, with the reason on standard error, when Chromium cannot start
or pdftotext (poppler-utils) is missing.
"""

import base64
import json
import os
import shutil
import subprocess
import sys

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

WAIT_SECONDS = 30
CANNOT_START = 77

# Items a user can see: shown, and inside open items only.
VISIBLE_ITEMS = """
const query = arguments[0].toLowerCase();
const shown = li => li.getClientRects().length > 0;
return Array.from(document.querySelectorAll('#menu li.item')).filter(shown).map(li => ({
    label: li.querySelector(':scope > .head .label').textContent,
    match: li.querySelector(':scope > .head').textContent.toLowerCase().includes(query),
    below: Array.from(li.querySelectorAll('li.item')).some(shown)
}));
"""


# Where the headings of a table stand after it has scrolled up out of
# sight, all but its last rows.
STICKY = """
const table = arguments[0];
const rows = table.tBodies[0].rows;
rows[rows.length - 3].scrollIntoView({block: 'end'});
const th = table.tHead.rows[0].cells[0];
const box = th.getBoundingClientRect();
const atPoint = document.elementFromPoint(box.left + 2, box.top + box.height / 2);
return {tableTop: table.getBoundingClientRect().top, headingTop: box.top, onTop: th.contains(atPoint)};
"""

# The cells of a column, in the order the table shows them.
COLUMN = """
const table = arguments[0];
return Array.from(table.tBodies[0].rows, row => row.cells[arguments[1]].textContent.trim());
"""

# A value of the last page's table, found in its noscript's text before the
# page is open: a number of at least five digits, if there is one.
LAST_VALUE = """
const sources = document.querySelectorAll('#menu li.item > .body > noscript');
const template = document.createElement('template');
template.innerHTML = sources[sources.length - 1].textContent;
const table = template.content.querySelector('table');
const column = Array.from(table.tHead.rows[0].cells).findIndex(th => th.textContent === 'value');
const row = Array.from(table.tBodies[0].rows).find(row => /^\\d{5,}$/.test(row.cells[column].textContent));
return row ? {value: row.cells[column].textContent, id: row.cells[0].textContent} : null;
"""

# What the search for a value left of the last page: whether it is open and
# its row with the value shown, marked as a hit and with the value marked,
# and the text of the hit Enter went to.
FOUND_ROW = """
const sources = document.querySelectorAll('#menu li.item > .body > noscript');
const li = sources[sources.length - 1].closest('li.item');
const row = Array.from(li.querySelectorAll('.doc tbody tr')).find(row => row.cells[0].textContent === arguments[0]);
const current = document.querySelector('.current');
return {open: li.querySelector(':scope > .toggle').checked,
        shown: !!row && row.getClientRects().length > 0,
        hit: !!row && row.classList.contains('hit'),
        marked: row ? Array.from(row.querySelectorAll('mark'), mark => mark.textContent) : [],
        current: current ? current.textContent : '',
        status: document.getElementById('search-status').textContent};
"""


def start(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--user-data-dir=' + profile,
                     '--no-first-run', '--disable-background-networking', '--disable-component-update',
                     '--disable-sync', '--disable-extensions', '--window-size=1280,1024'):
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def wait(driver, condition):
    return WebDriverWait(driver, WAIT_SECONDS, poll_frequency=0.05).until(condition)


def follow_link(driver):
    """Opens the first item that links to its page shown under another and
    follows the link; returns its text and the label of the item whose
    table then shows."""
    link = driver.find_element(By.CSS_SELECTOR, '#menu a.shown')
    link.find_element(By.XPATH, 'ancestor::li[1]/label').click()
    wait(driver, lambda d: link.is_displayed())
    link.click()
    target = driver.find_element(By.ID, link.get_attribute('href').split('#')[-1]).find_element(By.XPATH, '..')
    wait(driver, lambda d: target.find_element(By.CSS_SELECTOR, '.doc tbody td[title]').is_displayed())
    return {'text': link.text, 'opened': target.find_element(By.XPATH, "label/span[@class='label']").text}


def open_first_page(driver):
    """Opens the items down to the first page and returns its item."""
    page = driver.find_element(By.XPATH, "//section[@id='menu']//li[label/span[@class='file']][1]")
    for item in page.find_elements(By.XPATH, "ancestor-or-self::li[input]"):
        if not item.find_element(By.XPATH, 'input').is_selected():
            item.find_element(By.XPATH, 'label').click()
    return page


def scroll_and_sort(driver, page):
    """Scrolls the page's table and sorts it by its value column twice."""
    table = page.find_element(By.CSS_SELECTOR, '.doc table')
    result = {'sticky': driver.execute_script(STICKY, table)}
    headings = [th.text for th in table.find_elements(By.CSS_SELECTOR, 'thead th')]
    column = headings.index('value')
    heading = table.find_elements(By.CSS_SELECTOR, 'thead th')[column]
    result['unsorted'] = driver.execute_script(COLUMN, table, column)
    driver.execute_script('arguments[0].scrollIntoView({block: "center"})', heading)
    heading.click()
    result['ascending'] = driver.execute_script(COLUMN, table, column)
    heading.click()
    result['descending'] = driver.execute_script(COLUMN, table, column)
    return result


def search_value(driver, field):
    """Searches a value of the last page, then presses Enter."""
    last = driver.execute_script(LAST_VALUE)
    field.clear()
    field.send_keys(last['value'])
    wait(driver, lambda d: field.get_attribute('data-filtered') == last['value'])
    field.send_keys(Keys.ENTER)
    return dict(last, **driver.execute_script(FOUND_ROW, last['id']))


def printed_text(driver, directory):
    """The report printed to PDF by Chromium, as text. Chromium's own
    command, not the driver's: that one gives up on a renderer busy for ten
    seconds, and a long report takes longer."""
    pdf = os.path.join(directory, 'report.pdf')
    with open(pdf, 'wb') as file:
        file.write(base64.b64decode(driver.execute_cdp_cmd('Page.printToPDF', {})['data']))
    return subprocess.run(['pdftotext', '-layout', pdf, '-'], check=True, capture_output=True,
                          timeout=WAIT_SECONDS).stdout.decode('utf-8')


def main(report, profile):
    if not shutil.which('pdftotext'):
        print('pdftotext is missing: apt-get install poppler-utils', file=sys.stderr)
        return CANNOT_START
    try:
        driver = start(profile)
    except WebDriverException as error:
        print('Chromium cannot start: ' + error.msg, file=sys.stderr)
        return CANNOT_START
    try:
        driver.get('file://' + report)
        field = wait(driver, lambda d: d.find_element(By.ID, 'search'))
        wait(driver, lambda d: field.is_displayed())
        result = {'items': len(driver.find_elements(By.CSS_SELECTOR, '#menu li.item'))}
        warnings = [w for w in driver.find_elements(By.CSS_SELECTOR, '#identities .warning') if w.is_displayed()]
        result['warnings'] = [w.text for w in warnings]
        menu = driver.find_element(By.ID, 'menu')
        result['warningAbove'] = bool(warnings) and warnings[0].location['y'] < menu.location['y']
        result['identity'] = [row.text for row in driver.find_elements(By.CSS_SELECTOR, '#identities tr')]
        result['link'] = follow_link(driver)

        page = open_first_page(driver)
        cell = wait(driver, lambda d: page.find_element(By.CSS_SELECTOR, '.doc tbody td[title]'))
        result['page'] = page.find_element(By.CSS_SELECTOR, '.head .label').text
        result['key'] = cell.get_attribute('title')
        result['cell'] = cell.text if cell.is_displayed() else ''
        result.update(scroll_and_sort(driver, page))

        field.send_keys(result['page'])
        wait(driver, lambda d: field.get_attribute('data-filtered') == result['page'].lower())
        result['visible'] = driver.execute_script(VISIBLE_ITEMS, result['page'])
        result['found'] = search_value(driver, field)
        result['printed'] = printed_text(driver, os.path.dirname(profile))
        result['errors'] = [entry['message'] for entry in driver.get_log('browser') if entry['level'] == 'SEVERE']
        print(json.dumps(result))
        return 0
    finally:
        driver.quit()


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
