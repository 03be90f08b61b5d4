#!/usr/bin/python3
"""Takes the README's pictures of orvantis-demo's windows, working them
through the accessibility tree like the GUI journey (tests/journey), whose
helpers it uses: the records page in Chinese and in English, the spectrum
dialog, the "Simulated instrument" window. scripts/screenshots.sh starts the
program on a virtual X screen and then runs this script.
"""

import argparse
import os
import subprocess
import sys
import time

import pyatspi

sys.dont_write_bytecode = True  # nothing left beside the journey's sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'journey'))
import journey  # noqa: E402 -- found through the path above
from journey import TEXTS, find_one, has_state, named, press  # noqa: E402

RECORDS = 20  # the demo's --records


def shoot(window, path):
    """The window as the screen shows it, without the frame."""
    x, y, w, h = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(['import', '-window', 'root', '-crop', '%dx%d+%d+%d' % (w, h, x, y), '+repage', path],
                   timeout=30, check=True)
    print('screenshots: %s (%d x %d)' % (path, w, h), flush=True)


def read(j, host, table, rows):
    """Reads through the host's Read button: done when the rows are there
    and the button is usable again (the progress dialog may come and go too
    fast to be seen)."""
    button = j.button(TEXTS[j.lang]['read'], host)
    press(button)
    j.wait_equal('rows in %r' % table.name, lambda: table.queryTable().nRows, rows)
    j.wait('%r enabled again' % button.name, lambda: has_state(button, pyatspi.STATE_SENSITIVE))


def xdotool(*args):
    subprocess.run(['xdotool'] + list(args), timeout=30, check=True)


def raise_window(j, window, title, what):
    """Brings the window of that title (a regular expression) to the top
    with the focus, as a click on it would; the root screenshot then shows
    it whole once it has been drawn again."""
    xdotool('search', '--sync', '--name', title, 'windowactivate', '--sync')
    j.wait(what + ' active', lambda: has_state(window, pyatspi.STATE_ACTIVE))
    time.sleep(0.5)


def take(j, out):
    zh, en = TEXTS['zh'], TEXTS['en']
    j.start()
    read(j, j.main, j.table, RECORDS)
    # The "Simulated instrument" window stays above the maximised main
    # window: it is taken first, then taken off the screen while the main
    # window and its dialog are.
    shoot(j.panel, os.path.join(out, 'instrument.png'))
    panel = '^Simulated instrument$'
    xdotool('search', '--sync', '--name', panel, 'windowunmap', '--sync')
    raise_window(j, j.main, '^Orvantis V', 'the main window')
    shoot(j.main, os.path.join(out, 'records-zh.png'))

    press(j.button(zh['spectral']))
    dialog = j.wait('the spectrum dialog', lambda: j.window(
        lambda w: w.name == zh['spectrum_title'] and has_state(w, pyatspi.STATE_ACTIVE)))
    table = j.wait('its table', lambda: find_one(dialog, named('table', zh['spectrum_table'])))
    read(j, dialog, table, RECORDS + 1)
    time.sleep(0.5)
    shoot(dialog, os.path.join(out, 'spectrum.png'))
    j.keys.key(journey.KEY_ESCAPE)
    j.wait('the dialog closed', lambda: j.window(lambda w: w.name == zh['spectrum_title']) is None)

    press(j.button('English'))
    j.lang = 'en'
    j.wait('the button "%s"' % en['read'], lambda: j.button(en['read']))
    time.sleep(0.5)
    shoot(j.main, os.path.join(out, 'records-en.png'))

    xdotool('search', '--sync', '--name', panel, 'windowmap', '--sync')
    raise_window(j, j.main, '^Orvantis V', 'the main window')
    j.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--ready', required=True, help='made once the script listens: start the program then')
    parser.add_argument('--pid-file', required=True, help='where the runner writes the process id of orvantis-demo')
    parser.add_argument('--out', required=True, help='the folder the pictures go to')
    parser.add_argument('--screenshot', required=True, help='where a failure leaves its screenshot of the screen')
    args = parser.parse_args()
    try:
        take(journey.Journey(args), args.out)
    except Exception as error:  # noqa: BLE001 -- any failure ends the run the same way
        print('screenshots: FAILED: %s: %s' % (type(error).__name__, error), flush=True)
        journey.screenshot(args.screenshot)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
