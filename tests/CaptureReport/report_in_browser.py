"""Drives headless Chromium over a capture report opened from disk and
prints what a user would see, as JSON, for tst_CaptureReportBrowser:
the number of menu items, where the link of an item whose page is shown
under another leads, the first page's table once opened, the items left by
a search for that page's label, and the console's errors.

Exit code 77, with the reason on standard error, when Chromium cannot start.
"""

import json
import sys

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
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


def main(report, profile):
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
        result['link'] = follow_link(driver)

        page = open_first_page(driver)
        cell = wait(driver, lambda d: page.find_element(By.CSS_SELECTOR, '.doc tbody td[title]'))
        result['page'] = page.find_element(By.CSS_SELECTOR, '.head .label').text
        result['key'] = cell.get_attribute('title')
        result['cell'] = cell.text if cell.is_displayed() else ''

        field.send_keys(result['page'])
        wait(driver, lambda d: field.get_attribute('data-filtered') == result['page'].lower())
        result['visible'] = driver.execute_script(VISIBLE_ITEMS, result['page'])
        result['errors'] = [entry['message'] for entry in driver.get_log('browser') if entry['level'] == 'SEVERE']
        print(json.dumps(result))
        return 0
    finally:
        driver.quit()


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
