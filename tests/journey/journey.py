#!/usr/bin/python3
"""A user's journey through orvantis-demo, seen only through the accessibility
tree (AT-SPI) and driven only with the keyboard, the way a screen reader
user works: Tab walks from control to control until the one wanted has the
focus, Return or Space presses it, Ctrl+R / Ctrl+S / Ctrl+G are the
shortcuts, fields are filled through their editable text, and every key is
a synthesized keyboard event to whatever has the focus. No pixel
coordinates, no mouse, nothing the program offers only to tests.

scripts/journey.sh starts the program on a virtual X screen with an
accessibility bus and then runs this script. Every step checks what the user
would see and waits for it with a time-out; the first thing that doesn't
come fails the journey with a screenshot of the screen.
"""

import argparse
import ctypes
import json
import os
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

WAIT = 20.0  # seconds for any one thing to happen

# Key symbols (X11 keysymdef.h).
KEY_TAB, KEY_RETURN, KEY_ESCAPE = 0xFF09, 0xFF0D, 0xFF1B
KEY_HOME, KEY_LEFT, KEY_UP, KEY_DOWN, KEY_END = 0xFF50, 0xFF51, 0xFF52, 0xFF54, 0xFF57
KEY_F2, KEY_DELETE, KEY_SPACE = 0xFFBF, 0xFFFF, 0x0020
KEY_CONTROL, KEY_ALT = 0xFFE3, 0xFFE9
KEY_A, KEY_C, KEY_G, KEY_R, KEY_S = 0x61, 0x63, 0x67, 0x72, 0x73

# What the user reads, in the program's two languages.
TEXTS = {
    'zh': {
        'read': '读取测量记录', 'clear': '清除数据', 'export': '导出Excel', 'spectral': '光谱数据',
        'records': '测量记录', 'connected': '仪器已连接', 'disconnected': '未连接仪器',
        'reading': '正在读取记录，请等待……', 'cancel': '取消', 'save_title': '保存数据到Excel',
        'tip': '提示', 'exported': '导出数据成功！', 'spectrum_title': '光谱数据',
        'spectrum_table': '光谱数据表', 'chart': '光谱曲线图', 'shown': '显示{}条曲线，共{}条',
        'curve': '曲线{}', 'sn': 'SN号：', 'version': '版本号：', 'no_flicker': '无频闪',
        'read_tip': '读取测量记录（Ctrl+R）', 'export_tip': '导出Excel（Ctrl+S）', 'spectral_tip': '光谱数据（Ctrl+G）',
        'ok': '确定', 'connect': '请用 USB 线连接仪器',
        'selected': '；选中：曲线{}', 'faded': '；其余曲线淡化', 'hover': '序号：{}\n名称：{}\n{}nm：{}',
    },
    'en': {
        'read': 'Read Records', 'records': 'Records', 'connected': 'Instrument connected',
        'disconnected': 'No instrument connected', 'sn': 'SN:', 'version': 'Firmware Version:',
        'no_flicker': 'No', 'read_tip': 'Read Records (Ctrl+R)', 'clear': 'Clear Data', 'export': 'Export Excel',
        'spectral': 'Spectral Data', 'connect': 'Connect the instrument with a USB cable',
    },
}
# The records table of a family-4 meter in mode 0: each column's title, the
# unit (if any) on a second line.
FAMILY4_TITLES = {
    'zh': ['名称', '照度', '最大值', '最小值', '平均值', '色温', '紫外指数', '闪烁频率', '波动深度',
           '显色指数Ra', '温度', '湿度', '色容差', '蓝光危害比', '操作'],
    'en': ['Test Name', 'Illuminance', 'MAX', 'MIN', 'AVG', 'CCT', 'UVI', 'Flic Freq', 'Percent',
           'Ra', 'Temperature', 'Humidity', 'SDCM', 'BLHazard', 'Operation'],
}
SPECTRUM_HEADER = ['序号', '名称'] + ['%dnm' % (400 + 10 * i) for i in range(31)] + ['曲线', '操作']


class JourneyFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise JourneyFailure(message)


# ---- The accessibility tree ---------------------------------------------------

def role(node):
    return node.getRoleName()


def has_state(node, state):
    return node.getState().contains(state)


def children(node):
    """The node's children; none when it went away while looked at."""
    try:
        return list(node)
    except GLib.GError:
        return []


def find_all(root, pred, depth=8):
    """Nodes under root (root included) for which pred holds. Tables are
    not entered: their cells are reached through the Table interface."""
    found = []

    def visit(node, level):
        try:
            if pred(node):
                found.append(node)
            if level >= depth or role(node) in ('table', 'tree table', 'list', 'tree'):
                return
        except GLib.GError:
            return
        for child in children(node):
            visit(child, level + 1)

    visit(root, 0)
    return found


def find_one(root, pred, depth=8):
    nodes = find_all(root, pred, depth)
    return nodes[0] if nodes else None


def named(role_name, name):
    return lambda n: role(n) == role_name and n.name == name


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def act(node, name='Press'):
    """Runs the node's action of that name, as a screen reader's activate
    does. The journey itself uses the keyboard; tools/screenshots.py, which
    only poses the windows, presses through this."""
    check(node is not None, 'nothing to %s' % name)
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check(name in names, '%s %r has no action %r (only %r)' % (role(node), node.name, name, names))
    check(action.doAction(names.index(name)), '%s %r refused %r' % (role(node), node.name, name))


def press(node):
    act(node, 'Press')


def column_titles(table):
    t = table.queryTable()
    return [t.getColumnDescription(c) for c in range(t.nColumns)]


def cell(table, row, column):
    return table.queryTable().getAccessibleAt(row, column)


def table_texts(table, columns):
    """Every row's first `columns` cells, as a screen reader reads them."""
    t = table.queryTable()
    return [[t.getAccessibleAt(r, c).name for c in range(columns)] for r in range(t.nRows)]


# ---- Keyboard -------------------------------------------------------------

class Keyboard:
    """Synthesized key presses, delivered by the accessibility registry to the
    window that has the keyboard focus."""

    def __init__(self):
        # Modifiers are held by key code; the X server's keymap tells which.
        x11 = ctypes.CDLL('libX11.so.6')
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(None)
        check(display, 'cannot open the X display %r' % os.environ.get('DISPLAY'))
        self._codes = {sym: x11.XKeysymToKeycode(display, sym) for sym in (KEY_CONTROL, KEY_ALT)}
        x11.XCloseDisplay(display)

    def key(self, sym, *modifiers):
        for m in modifiers:
            pyatspi.Registry.generateKeyboardEvent(self._codes[m], None, pyatspi.KEY_PRESS)
        pyatspi.Registry.generateKeyboardEvent(sym, None, pyatspi.KEY_SYM)
        for m in reversed(modifiers):
            pyatspi.Registry.generateKeyboardEvent(self._codes[m], None, pyatspi.KEY_RELEASE)

    def type(self, text):
        pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)


# ---- The journey ------------------------------------------------------------

class Journey:
    def __init__(self, args):
        self.args = args
        self.keys = Keyboard()
        self.context = GLib.MainContext.default()
        self.focused = None  # the last object that told it took the focus
        self.focus_gained = 0  # how many times anything told it took the focus
        self.focus_events = []  # what the last few focus changes said, for a failure's message
        # Qt asks which events anyone listens to when it joins the bus, and
        # may miss a listener that comes while it does: listen first, then
        # let the runner start the program.
        pyatspi.Registry.registerEventListener(self._focus_changed, 'object:state-changed:focused')
        with open(args.ready, 'w'):
            pass
        self.pid = None
        self.app = self.main = self.panel = self.table = None
        self.lang = 'zh'

    def _focus_changed(self, event):
        try:
            said = '%s %r %s' % (role(event.source), event.source.name, 'gained' if event.detail1 else 'lost')
        except GLib.GError as error:
            said = 'gone (%s)' % error
        self.focus_events = self.focus_events[-9:] + [said]
        if event.detail1:
            self.focused = event.source
            self.focus_gained += 1

    # Waiting ----------------------------------------------------------------

    def _program_alive(self):
        if self.pid is None:
            return True  # not started yet
        try:
            with open('/proc/%d/stat' % self.pid) as stat:
                state = stat.read().rsplit(')', 1)[1].split()[0]
        except OSError:
            return False
        return state not in ('Z', 'X')

    def wait(self, what, probe, timeout=WAIT):
        """Polls probe until it returns something true, and returns that.
        The tree changes under the poll (windows close, rows go): a probe
        that meets a vanished or not yet existing object counts as not yet,
        and the time-out names the last such failure."""
        deadline = time.monotonic() + timeout
        last_error = None
        while True:
            try:
                value = probe()
            except Exception as error:  # noqa: BLE001 -- reported with the time-out
                value, last_error = None, error
            if value:
                return value
            check(self._program_alive(), 'the program ended while waiting for %s' % what)
            if time.monotonic() > deadline:
                why = ' (last: %s: %s)' % (type(last_error).__name__, last_error) if last_error else ''
                raise JourneyFailure('%s: not seen within %.0f s%s' % (what, timeout, why))
            while self.context.iteration(False):
                pass
            time.sleep(0.02)

    def wait_equal(self, what, probe, expected, timeout=WAIT):
        seen = []

        def compare():
            seen[:] = [probe()]
            return seen[0] == expected

        try:
            self.wait(what, compare, timeout)
        except JourneyFailure:
            raise JourneyFailure('%s: expected %r, the tree shows %r' % (what, expected, seen[0] if seen else None))

    # Windows ----------------------------------------------------------------

    def windows(self):
        return children(self.app)

    def window(self, pred):
        for w in self.windows():
            try:
                if pred(w):
                    return w
            except GLib.GError:
                pass
        return None

    def progress_window(self):
        def is_progress(w):
            return (find_one(w, lambda n: role(n) == 'progress bar', 2) is not None
                    and find_one(w, named('label', TEXTS['zh']['reading']), 2) is not None
                    and find_one(w, named('push button', TEXTS['zh']['cancel']), 2) is not None)
        return self.window(is_progress)

    def make_active(self, window, what):
        """The window must hold the keyboard focus before keys are typed. A
        modal dialog that closes hands it back to its parent; should it be
        elsewhere, Alt+Tab brings the window forward, as a user would."""
        for _ in range(4):
            try:
                self.wait(what + ' active', lambda: has_state(window, pyatspi.STATE_ACTIVE), 2.0)
                return
            except JourneyFailure:
                self.keys.key(KEY_TAB, KEY_ALT)
        raise JourneyFailure('%s never became the active window' % what)

    # Shared checks ------------------------------------------------------------

    def lamp(self):
        return find_one(self.main, lambda n: role(n) == 'image')

    def button(self, name, root=None):
        return find_one(root or self.main, named('push button', name))

    def wait_read(self, host, table, rows):
        """A read started from host: its progress dialog appears (label,
        bar, Cancel), then goes, the rows are there and Read is usable again."""
        self.wait('the progress dialog "%s"' % TEXTS['zh']['reading'], self.progress_window)
        self.wait('the progress dialog closed', lambda: self.progress_window() is None)
        self.wait_equal('rows in %r' % table.name, lambda: table.queryTable().nRows, rows)
        read = self.button(TEXTS[self.lang]['read'], host)
        self.wait('%r enabled again' % read.name, lambda: has_state(read, pyatspi.STATE_SENSITIVE))

    def tab_to(self, node, what=None, limit=40):
        """Tab from control to control until node has the focus, as a user
        walks the window; each Tab waits for the focus to move."""
        what = what or '%s %r' % (role(node), node.name)
        for _ in range(limit):
            if has_state(node, pyatspi.STATE_FOCUSED):
                return
            before = self.focus_gained
            self.keys.key(KEY_TAB)
            try:
                self.wait('the focus moving on Tab', lambda: self.focus_gained != before or has_state(
                    node, pyatspi.STATE_FOCUSED), 3.0)
            except JourneyFailure:
                pass  # asked again on the next round
        raise JourneyFailure('Tab never brought the focus to %s; focus changes seen: %s'
                             % (what, '; '.join(self.focus_events)))

    def activate(self, node, key=KEY_RETURN):
        """Tab to a button, then Return (Space for Qt's own and the panel's)."""
        check(node is not None, 'no such button')
        self.tab_to(node)
        self.keys.key(key)

    def focus_table(self, table):
        """Tab into the table, then Ctrl+Home: the first cell is current."""
        self.tab_to(table, 'the table %r' % table.name)
        self.keys.key(KEY_HOME, KEY_CONTROL)
        self.wait('the first cell current', lambda: has_state(cell(table, 0, 0), pyatspi.STATE_FOCUSED))

    def move_down(self, table, count):
        start = [r for r in range(table.queryTable().nRows) if has_state(cell(table, r, 0), pyatspi.STATE_FOCUSED)]
        check(len(start) == 1, 'no single current row in %r: %r' % (table.name, start))
        for _ in range(count):
            self.keys.key(KEY_DOWN)
        row = start[0] + count
        self.wait('row %d current and selected' % row,
                  lambda: has_state(cell(table, row, 0), pyatspi.STATE_FOCUSED)
                  and list(table.queryTable().getSelectedRows()) == [row])
        return row

    # The steps --------------------------------------------------------------

    def start(self):
        def pid():
            with open(self.args.pid_file) as f:
                return int(f.read())

        self.pid = self.wait('the program started', pid)
        desktop = pyatspi.Registry.getDesktop(0)

        def program():
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.get_process_id() == self.pid:
                    return a
            return None

        self.app = self.wait('the program on the accessibility bus', program)
        self.main = self.wait('the main window', lambda: self.window(lambda w: w.name.startswith('Orvantis V')))
        self.panel = self.wait('the "Simulated instrument" window', lambda: self.window(lambda w: w.name == 'Simulated instrument'))
        # The program starts in Chinese.
        self.wait('the Chinese window', lambda: self.button(TEXTS['zh']['read']))
        self.table = self.wait('the records table', lambda: find_one(self.main, named('table', TEXTS['zh']['records'])))
        self.wait_equal('the lamp', lambda: self.lamp().name, TEXTS['zh']['connected'])
        print('journey: the lamp reads %r (description %r)' % (self.lamp().name, self.lamp().description))
        # The tooltips name the shortcuts; a screen reader reads them as descriptions.
        for key in ('read', 'export', 'spectral'):
            self.wait_equal('the description of %r' % TEXTS['zh'][key],
                            lambda: self.button(TEXTS['zh'][key]).description, TEXTS['zh'][key + '_tip'])

    def choose_instrument(self):
        family = self.wait('the Family box', lambda: find_one(self.panel, lambda n: role(n) == 'combo box' and any(
            r.getRelationType() == pyatspi.RELATION_LABELLED_BY and r.getTarget(0).name == 'Family'
            for r in n.getRelationSet())))
        choices = family.getChildAtIndex(0)
        # Tab to it, open its list (Alt+Down), type 4, Return.
        self.make_active(self.panel, 'the "Simulated instrument" window')
        self.tab_to(family, 'the Family box')
        self.keys.key(KEY_DOWN, KEY_ALT)
        self.wait('the family list shown, with the focus',
                  lambda: has_state(choices, pyatspi.STATE_SHOWING) and has_state(choices, pyatspi.STATE_FOCUSED))
        self.keys.type('4')
        self.wait('"4 – named records" chosen in the list', lambda: any(
            c.name.startswith('4 ') and has_state(c, pyatspi.STATE_SELECTED) for c in children(choices)))
        self.keys.key(KEY_RETURN)
        self.wait_equal('the Family box', lambda: family.name, '4 – named records')

        records = find_one(self.panel, named('spin button', 'Stored records'))
        check(records is not None, 'no "Stored records" field')
        self.tab_to(records, 'the "Stored records" field')
        self.keys.key(KEY_A, KEY_CONTROL)
        self.keys.type('200')
        self.wait_equal('Stored records', lambda: records.queryValue().currentValue, 200.0)

        # The two fields carry their labels' names.
        sn = find_one(self.main, named('text', TEXTS['zh']['sn']))
        version = find_one(self.main, named('text', TEXTS['zh']['version']))
        check(sn and version, 'no serial number or version field named by its label')
        self.activate(self.button('Swap instrument', self.panel), KEY_SPACE)
        state = find_one(self.panel, lambda n: role(n) == 'label' and n.name.startswith('Plugged in'))
        match = self.wait('the panel describing the new meter', lambda: re.search(
            r'serial (\d+), firmware ([\d.]+)\nFamily 4, mode 0, 200 records', state.name))
        self.wait_equal('the SN field', lambda: text_of(sn), match.group(1))
        self.wait_equal('the version field', lambda: text_of(version), match.group(2))
        self.wait_equal('the column titles', lambda: [t.split('\n')[0] for t in column_titles(self.table)],
                        FAMILY4_TITLES['zh'])
        self.wait_equal('the lamp', lambda: self.lamp().name, TEXTS['zh']['connected'])
        self.units = [t.split('\n')[1:] for t in column_titles(self.table)]

    def read_records(self):
        # Return presses the focused button.
        self.make_active(self.main, 'the main window')
        self.activate(self.button(TEXTS['zh']['read']))
        self.wait_read(self.main, self.table, 200)
        self.names = [cell(self.table, r, 0).name for r in range(200)]
        check(all(self.names) and len(set(self.names)) == 200, 'the 200 names are not all there and distinct')

    def rename_and_delete(self):
        t = TEXTS['zh']
        self.make_active(self.main, 'the main window')
        self.focus_table(self.table)
        row = self.move_down(self.table, 3)
        old = cell(self.table, row, 0).name
        # F2 opens the name editor on the current row, its text selected.
        self.focused = None
        self.keys.key(KEY_F2)
        try:
            editor = self.wait('the name editor focused', lambda: self.focused if self.focused is not None and role(
                self.focused) == 'text' and has_state(self.focused, pyatspi.STATE_EDITABLE) else None)
        except JourneyFailure as failure:
            raise JourneyFailure('%s; focus changes seen: %s' % (failure, '; '.join(self.focus_events)))
        self.wait_equal('the name editor', lambda: text_of(editor), old)
        self.keys.type('Renamed 3')
        self.wait_equal('the name editor', lambda: text_of(editor), 'Renamed 3')
        self.keys.key(KEY_RETURN)
        self.wait_equal('the renamed cell', lambda: cell(self.table, row, 0).name, 'Renamed 3')
        self.wait('the table focused again', lambda: has_state(self.table, pyatspi.STATE_FOCUSED))
        print('journey: renamed %r to %r' % (old, 'Renamed 3'))

        # Delete removes the current row.
        row = self.move_down(self.table, 2)
        gone, after = cell(self.table, row, 0).name, cell(self.table, row + 1, 0).name
        self.keys.key(KEY_DELETE)
        self.wait_equal('rows after Delete', lambda: self.table.queryTable().nRows, 199)
        self.wait_equal('the row below moved up', lambda: cell(self.table, row, 0).name, after)
        names = [cell(self.table, r, 0).name for r in range(199)]
        check(gone not in names, '%r is still in the table' % gone)
        print('journey: deleted row %d %r' % (row + 1, gone))

        # Tab leaves the table for the next control.
        before = self.focus_gained
        self.keys.key(KEY_TAB)
        self.wait('the focus out of the table', lambda: self.focus_gained != before
                  and not has_state(self.table, pyatspi.STATE_FOCUSED))
        check(role(self.focused) == 'push button', 'Tab went from the table to %s %r'
              % (role(self.focused), self.focused.name))
        print('journey: Tab left the table for the button %r' % self.focused.name)

    def export(self):
        t = TEXTS['zh']
        titles = column_titles(self.table)[:-1]  # not the delete buttons' column
        self.shown = [titles] + table_texts(self.table, len(titles))
        self.keys.key(KEY_S, KEY_CONTROL)
        dialog = self.wait('the save-file dialog "%s"' % t['save_title'],
                           lambda: self.window(lambda w: w.name == t['save_title'] and has_state(w, pyatspi.STATE_ACTIVE)))
        # Its file-name field: the one editable text, named by its label.
        field = self.wait('the file-name field', lambda: find_one(
            dialog, lambda n: role(n) == 'text' and has_state(n, pyatspi.STATE_EDITABLE)
            and any(r.getRelationType() == pyatspi.RELATION_LABELLED_BY for r in n.getRelationSet())))
        proposed = text_of(field)
        check(re.fullmatch(r'Data\d{14}', proposed), 'proposed file name %r' % proposed)
        check(field.queryEditableText().setTextContents(self.args.workbook), 'the file-name field took no text')
        self.wait_equal('the file-name field', lambda: text_of(field), self.args.workbook)
        # Qt's own dialog speaks Chinese too; Return in the name field saves.
        save = find_one(dialog, lambda n: role(n) == 'push button' and has_state(n, pyatspi.STATE_IS_DEFAULT))
        check(save is not None, 'the save-file dialog has no default button')
        check(re.sub(r'\(&?.\)|&', '', save.name) == '保存', 'the save button reads %r' % save.name)
        self.tab_to(field, 'the file-name field')
        self.keys.key(KEY_RETURN)

        def success():
            box = self.window(lambda w: role(w) == 'alert' and w.name == t['tip'])
            return box if box and find_one(box, named('label', t['exported'])) else None

        box = self.wait('the message "%s"' % t['exported'], success)
        ok = find_one(box, lambda n: role(n) == 'push button')
        check(ok.name == t['ok'], 'the message\'s button reads %r' % ok.name)
        self.wait('%r focused' % ok.name, lambda: has_state(ok, pyatspi.STATE_FOCUSED))
        self.keys.key(KEY_RETURN)
        self.wait('the message closed', lambda: success() is None)
        self.wait_equal('rows after the export', lambda: self.table.queryTable().nRows, 0)
        print('journey: proposed %r, saved %s' % (proposed, self.args.workbook))

    def check_workbook(self):
        out = subprocess.run([self.args.reader, self.args.workbook], capture_output=True, text=True, timeout=30)
        check(out.returncode == 0, 'FreeXL could not read the workbook: %s%s' % (out.stdout, out.stderr))
        book = json.loads(out.stdout)
        check(book['non_text_cells'] == 0, '%d cells are not texts' % book['non_text_cells'])
        check([s['name'] for s in book['sheets']] == ['Sheet1'], 'sheets %r' % [s['name'] for s in book['sheets']])

        def header(text):
            return text.replace('\n', ' ').replace('cm²', 'c㎡').replace('m²', '㎡')

        def trimmed(rows):
            out = [list(r) for r in rows]
            for r in out:
                while r and r[-1] == '':
                    r.pop()
            while out and not out[-1]:
                out.pop()
            return out

        expected = trimmed([[header(x) for x in self.shown[0]]] + self.shown[1:])
        read = trimmed(book['sheets'][0]['rows'])
        check(len(read) == len(expected), 'the sheet has %d rows, the table showed %d' % (len(read), len(expected)))
        for r, (got, want) in enumerate(zip(read, expected)):
            check(got == want, 'sheet row %d reads %r, the table showed %r' % (r, got, want))
        print('journey: the workbook holds the %d rows and %d columns the table showed'
              % (len(read) - 1, len(expected[0])))

    def spectrum(self):
        t = TEXTS['zh']
        self.make_active(self.main, 'the main window')
        self.keys.key(KEY_R, KEY_CONTROL)
        self.wait_read(self.main, self.table, 200)
        # The rename and the delete lived in the table only.
        self.wait_equal('the names read again', lambda: [cell(self.table, r, 0).name for r in range(200)], self.names)
        # A cell that turns into English later.
        percent = FAMILY4_TITLES['zh'].index('波动深度')
        rows = [r for r in range(200) if cell(self.table, r, percent).name == t['no_flicker']]
        check(rows, 'no row shows %r' % t['no_flicker'])
        self.no_flicker = (rows[0], percent)

        self.make_active(self.main, 'the main window')
        self.keys.key(KEY_G, KEY_CONTROL)
        dialog = self.wait('the dialog "%s"' % t['spectrum_title'], lambda: self.window(
            lambda w: role(w) == 'dialog' and w.name == t['spectrum_title'] and has_state(w, pyatspi.STATE_ACTIVE)))
        table = self.wait('its table', lambda: find_one(dialog, named('table', t['spectrum_table'])))
        chart = find_one(dialog, lambda n: n.name == t['chart'])
        check(chart is not None, 'no chart named %r' % t['chart'])
        self.wait_equal('the header row', lambda: [cell(table, 0, c).name for c in range(table.queryTable().nColumns)],
                        SPECTRUM_HEADER)
        self.wait_equal('the chart', lambda: chart.description, t['shown'].format(0, 0))

        self.keys.key(KEY_R, KEY_CONTROL)
        self.wait_read(dialog, table, 201)
        self.wait_equal('the chart', lambda: chart.description, t['shown'].format(200, 200))
        self.wait_equal('the names of the curves', lambda: [cell(table, r, 1).name for r in range(1, 201)], self.names)

        # Hide curve 2: its box is the last but one cell of row 2; Space.
        box = len(SPECTRUM_HEADER) - 2
        for r in (1, 2, 3):
            b = cell(table, r, box)
            check(b.name == t['curve'].format(r) and has_state(b, pyatspi.STATE_CHECKED),
                  'box of row %d: %r, checked %s' % (r, b.name, has_state(b, pyatspi.STATE_CHECKED)))
        self.make_active(dialog, 'the spectrum dialog')
        self.focus_table(table)
        self.move_down(table, 2)
        self.keys.key(KEY_END)
        self.keys.key(KEY_LEFT)
        self.wait('the box of curve 2 current', lambda: has_state(cell(table, 2, box), pyatspi.STATE_FOCUSED))
        self.keys.key(KEY_SPACE)
        self.wait('curve 2 unchecked', lambda: not has_state(cell(table, 2, box), pyatspi.STATE_CHECKED))
        self.wait_equal('the chart', lambda: chart.description, t['shown'].format(199, 200) + t['selected'].format(2))
        check(all(has_state(cell(table, r, box), pyatspi.STATE_CHECKED) for r in (1, 3)), 'another curve was hidden')
        self.hover_curve(table, chart, box)

        # Escape closes it.
        self.keys.key(KEY_ESCAPE)
        self.wait('the dialog closed', lambda: self.window(lambda w: w.name == t['spectrum_title']) is None)
        self.make_active(self.main, 'the main window')

    def hover_curve(self, table, chart, box):
        """From the box of curve 2: the header row's box hides every curve,
        row 3's box shows its curve alone, row 3 is selected; the pointer on
        that curve's peak shows its number, name, wavelength and value."""
        t = TEXTS['zh']
        self.keys.key(KEY_UP)
        self.keys.key(KEY_UP)
        self.wait('the header row\'s box current', lambda: has_state(cell(table, 0, box), pyatspi.STATE_FOCUSED))
        self.keys.key(KEY_SPACE)
        self.wait_equal('the chart', lambda: chart.description, t['shown'].format(0, 200))
        for _ in range(3):
            self.keys.key(KEY_DOWN)
        self.wait('the box of curve 3 current', lambda: has_state(cell(table, 3, box), pyatspi.STATE_FOCUSED))
        self.keys.key(KEY_SPACE)
        self.wait_equal('the chart', lambda: chart.description, t['shown'].format(1, 200) + t['selected'].format(3))
        # Alone, the curve peaks at 5/6 of the plot's height (the plot spans
        # 0.2 to 0.8 of the chart each way) above its highest band.
        texts = [cell(table, 3, 2 + j).name for j in range(31)]
        values = [float(v) for v in texts]
        band = values.index(max(values))
        x, y, width, height = chart.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        px = x + width * (0.2 + 0.6 * band / 30)
        py = y + height * (0.8 - 0.6 / 1.2)
        pyatspi.Registry.generateMouseEvent(int(px), int(py) - 3, pyatspi.MOUSE_ABS)
        pyatspi.Registry.generateMouseEvent(int(px), int(py), pyatspi.MOUSE_ABS)
        expected = t['hover'].format(3, self.names[2], 400 + 10 * band, texts[band])
        tip = self.wait('the tooltip over curve 3', lambda: self.window(
            lambda w: role(w) == 'tool tip' and w.name == expected))
        print('journey: hovering over curve 3 at %d nm shows %r' % (400 + 10 * band, tip.name))

        # Every curve shown again, row 3 selected: the others fade. Ctrl+C
        # copies row 3 under the titles, without the box and the button.
        for _ in range(3):
            self.keys.key(KEY_UP)
        self.wait('the header row\'s box current', lambda: has_state(cell(table, 0, box), pyatspi.STATE_FOCUSED))
        self.keys.key(KEY_SPACE)
        self.wait_equal('the chart', lambda: chart.description, t['shown'].format(200, 200))
        for _ in range(3):
            self.keys.key(KEY_DOWN)
        self.wait_equal('the chart', lambda: chart.description,
                        t['shown'].format(200, 200) + t['selected'].format(3) + t['faded'])
        self.keys.key(KEY_C, KEY_CONTROL)
        titles = [cell(table, 0, c).name for c in range(box)]
        row3 = [cell(table, 3, c).name for c in range(box)]
        expected = '\t'.join(titles) + '\n' + '\t'.join(row3) + '\n'
        self.wait_equal('the clipboard', clipboard_text, expected)
        print('journey: Ctrl+C copied %r' % ('\t'.join(row3[:4]) + '…'))

    def english(self):
        zh, en = TEXTS['zh'], TEXTS['en']
        self.make_active(self.main, 'the main window')
        self.activate(self.button('English'))
        self.lang = 'en'
        self.wait('the button "Read Records"', lambda: self.button(en['read']))
        self.wait_equal('its description', lambda: self.button(en['read']).description, en['read_tip'])
        self.wait_equal('the column titles', lambda: [t.split('\n')[0] for t in column_titles(self.table)],
                        FAMILY4_TITLES['en'])
        self.wait_equal('the units', lambda: [t.split('\n')[1:] for t in column_titles(self.table)], self.units)
        check(self.table.name == en['records'], 'the table is named %r' % self.table.name)
        self.wait_equal('the lamp', lambda: self.lamp().name, en['connected'])
        for field in ('sn', 'version'):
            check(find_one(self.main, named('text', en[field])), 'no field named "%s"' % en[field])
        row, column = self.no_flicker
        self.wait_equal('the no-flicker cell', lambda: cell(self.table, row, column).name, en['no_flicker'])
        check(self.table.queryTable().nRows == 200, 'the rows did not stay')
        check(self.button(zh['read']) is None, 'a Chinese button is left')
        print('journey: English titles %s' % ' | '.join(t.replace('\n', ' ') for t in column_titles(self.table)))
        print('journey: the lamp reads %r (description %r)' % (self.lamp().name, self.lamp().description))

    def unplug(self):
        en = TEXTS['en']
        self.make_active(self.panel, 'the "Simulated instrument" window')
        self.activate(self.button('Unplug', self.panel), KEY_SPACE)
        self.wait_equal('the lamp', lambda: self.lamp().name, en['disconnected'])
        self.wait_equal('rows', lambda: self.table.queryTable().nRows, 0)
        # The empty table says what to do; what needs an instrument is off.
        self.wait_equal('the empty table\'s line', lambda: self.table.description, en['connect'])
        for key in ('read', 'clear', 'export', 'spectral'):
            self.wait('%r disabled' % en[key], lambda: not has_state(self.button(en[key]), pyatspi.STATE_SENSITIVE))
        for field in ('sn', 'version'):
            node = find_one(self.main, named('text', en[field]))
            self.wait_equal('the field "%s"' % en[field], lambda: text_of(node), '')
        self.wait('the panel\'s "Plug in"', lambda: self.button('Plug in', self.panel))
        print('journey: the lamp reads %r (description %r)' % (self.lamp().name, self.lamp().description))
        # Back to Chinese: the lamp says so in Chinese too.
        self.make_active(self.main, 'the main window')
        self.activate(self.button('中文'))
        self.lang = 'zh'
        self.wait('the button "%s"' % TEXTS['zh']['read'], lambda: self.button(TEXTS['zh']['read']))
        self.wait_equal('the lamp', lambda: self.lamp().name, TEXTS['zh']['disconnected'])
        self.wait_equal('the empty table\'s line', lambda: self.table.description, TEXTS['zh']['connect'])
        print('journey: the lamp reads %r (description %r)' % (self.lamp().name, self.lamp().description))

    def close(self):
        # Escape in the main window closes the program; the runner checks
        # that it ends by itself.
        self.make_active(self.main, 'the main window')
        self.keys.key(KEY_ESCAPE)
        self.wait('the program closed', lambda: not self._program_alive(), 10)


STEPS = [
    ('start: the window in Chinese, the lamp on', Journey.start),
    ('choose family 4 with 200 records in "Simulated instrument"', Journey.choose_instrument),
    ('Read Records: the progress dialog, then 200 rows', Journey.read_records),
    ('rename a record (F2), delete another (Delete), Tab out of the table', Journey.rename_and_delete),
    ('Export Excel (Ctrl+S) through the save-file dialog', Journey.export),
    ('the workbook read with FreeXL holds what the table showed', Journey.check_workbook),
    ('read again (Ctrl+R); Spectral Data (Ctrl+G): read, hide a curve, hover over another, close', Journey.spectrum),
    ('English: the titles, the lamp, the cells', Journey.english),
    ('unplug: lamp off, table empty with its line; the lamp in Chinese', Journey.unplug),
    ('Escape closes the program', Journey.close),
]


def clipboard_text():
    try:
        return subprocess.run(['xclip', '-selection', 'clipboard', '-o'], capture_output=True, text=True,
                              timeout=5).stdout
    except (OSError, subprocess.SubprocessError) as e:
        return 'xclip failed: %s' % e


def screenshot(path):
    try:
        subprocess.run(['import', '-window', 'root', path], timeout=20, check=True, capture_output=True)
        print('journey: screenshot of the screen: %s' % path)
    except (OSError, subprocess.SubprocessError) as error:
        print('journey: no screenshot (%s)' % error)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--ready', required=True, help='made once the journey listens: start the program then')
    parser.add_argument('--pid-file', required=True, help='where the runner writes the process id of orvantis-demo')
    parser.add_argument('--workbook', required=True, help='where to export (a path that does not exist yet)')
    parser.add_argument('--reader', required=True, help='the FreeXL reader, workbook_cells')
    parser.add_argument('--screenshot', required=True, help='where a failure leaves its screenshot')
    args = parser.parse_args()

    started = time.monotonic()
    journey = Journey(args)
    for number, (title, step) in enumerate(STEPS, 1):
        begun = time.monotonic()
        print('journey: %d/%d %s' % (number, len(STEPS), title), flush=True)
        try:
            step(journey)
        except Exception as error:  # noqa: BLE001 -- any failure ends the journey the same way
            kind = '' if isinstance(error, JourneyFailure) else type(error).__name__ + ': '
            print('journey: FAILED at step %d (%s): %s%s' % (number, title, kind, error), flush=True)
            screenshot(args.screenshot)
            return 1
        print('journey: %d/%d ok (%.1f s)' % (number, len(STEPS), time.monotonic() - begun), flush=True)
    print('journey: passed in %.1f s' % (time.monotonic() - started))
    return 0


if __name__ == '__main__':
    sys.exit(main())
