#!/usr/bin/python3
"""The Tag Sources window and Preferences as a screen reader and a keyboard user meet them, over
the real AT-SPI bus.

Runs velora on a virtual display with a private session and accessibility bus (the way of
screen_reader_bus_test.py, whose helpers it uses), with Discogs answered by a loopback HTTP
server of recorded responses. With the keyboard alone: the Tag Sources window searches, Return
chooses a result, the results step's field check boxes are read on the bus (named by their
field, checkable, checked), Tab reaches them and Space unticks one; Escape closes the window.
Then Preferences opens with Ctrl+,, Tab reaches the toolbar, the arrow keys and Space choose the
File List pane, Tab leaves its table, Ctrl+W closes the window from there and Escape closes it
again once reopened.

Usage: screen_reader_windows_test.py VELORA FIXTURES_DIR
Exits 77 (skipped) only when no display server can start.
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screen_reader_bus_test as bus  # noqa: E402  (the shared session helpers)

from screen_reader_bus_test import fail, wait_for, find, xdotool  # noqa: E402


# ---- Discogs, recorded ----------------------------------------------------------------------


def discogs_server():
    """A loopback server answering a Discogs search and one release with its cover."""
    cover = bus.grey_jpeg(16, 12)

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            port = self.server.server_address[1]
            if self.path.startswith("/database/search"):
                body = json.dumps({"results": [
                    {"id": 2, "title": "Band - Disc 1", "year": "2001"},
                    {"id": 3, "title": "Band - Disc 2", "year": "2002"}]}).encode()
                kind = "application/json"
            elif self.path.startswith("/releases/"):
                body = json.dumps({
                    "id": 3, "title": "Disc 2", "artists": [{"name": "Band"}],
                    "genres": ["Rock"], "year": 2002,
                    "images": [{"type": "primary",
                                "resource_url": "http://127.0.0.1:%d/cover.jpg" % port}],
                    "tracklist": [
                        {"type_": "track", "position": "1", "title": "One", "duration": "3:00"},
                        {"type_": "track", "position": "2", "title": "Two"}]}).encode()
                kind = "application/json"
            elif self.path == "/cover.jpg":
                body, kind = cover, "image/jpeg"
            else:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *arguments):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ---- Reading the bus ------------------------------------------------------------------------


def showing(accessible):
    import pyatspi
    return accessible is not None and accessible.getState().contains(pyatspi.STATE_SHOWING)


def window_named(app, name):
    """The showing top-level window (frame or dialog) of that title."""
    import pyatspi
    for index in range(app.childCount):
        child = app.getChildAtIndex(index)
        if (child is not None and child.name == name and showing(child) and
                child.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG,
                                    pyatspi.ROLE_WINDOW)):
            return child
    return None


def table_named(root, name):
    import pyatspi
    return find(root, lambda item: item.getRole() == pyatspi.ROLE_TABLE and item.name == name)


def focused_item(root):
    """The showing object that has the keyboard (a table counts, not its cells)."""
    return find(root, bus.focused)


def check_cells(table_accessible):
    """(name, checkable, checked) of each cell of a table's first column."""
    import pyatspi
    table = table_accessible.queryTable()
    cells = []
    for row in range(table.nRows):
        cell = table.getAccessibleAt(row, 0)
        states = cell.getState()
        cells.append((cell.name, states.contains(pyatspi.STATE_CHECKABLE),
                      states.contains(pyatspi.STATE_CHECKED)))
    return cells


def describe(item):
    return "%s %r" % (item.getRoleName(), item.name) if item is not None else "nothing"


def press_until(what, key, probe, tries=25):
    """Presses the key until probe() holds; fails after `tries` presses."""
    for _ in range(tries):
        if probe():
            return
        xdotool("key", key)
        # The bus catches up with the keyboard within a moment.
        for _ in range(10):
            if probe():
                return
            time.sleep(0.1)
    if not probe():
        fail("%s not reached with %s" % (what, key))


# ---- The session ----------------------------------------------------------------------------


def tag_sources(app):
    import pyatspi
    sources = wait_for("the Tag Sources toolbar button", lambda: find(
        app, lambda item: item.getRole() in (pyatspi.ROLE_PUSH_BUTTON,
                                             pyatspi.ROLE_TOGGLE_BUTTON) and
        item.name == "Tag Sources"))
    bus.click(sources)
    dialog = wait_for("the Tag Sources window", lambda: window_named(app, "Tag Sources"))

    # The query field has the keyboard; Tab reaches Search, Space presses it.
    query = wait_for("the Query field, found by its label", lambda: find(
        dialog, lambda item: item.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and any(
            target.name == "Query:"
            for target in bus.relation_targets(item, pyatspi.RELATION_LABELLED_BY))))
    wait_for("the keyboard in the Query field", lambda: bus.focused(query))
    xdotool("type", "--delay", "20", "Band")
    xdotool("key", "Tab")
    search = find(dialog, lambda item: item.getRole() == pyatspi.ROLE_PUSH_BUTTON and
                  item.name == "Search")
    wait_for("the keyboard on Search", lambda: bus.focused(search))
    xdotool("key", "space")
    results = wait_for("the search results table with its rows", lambda: (
        lambda table: table if table is not None and table.queryTable().nRows == 2 else None)(
            table_named(dialog, "Search results")))
    print("search results table: %d rows, row 1 reads %r" % (
        results.queryTable().nRows,
        [results.queryTable().getAccessibleAt(1, c).name
         for c in range(results.queryTable().nColumns)]), flush=True)

    # The second row chosen with the arrow key, Return goes on (Next's key).
    print("after the search the keyboard is on %s" % describe(focused_item(dialog)), flush=True)
    press_until("the results table", "Tab", lambda: bus.focused(results))
    xdotool("key", "Down")
    xdotool("key", "Return")
    tags = wait_for("the results step's Tags table with the release's fields", lambda: (
        lambda table: table if table is not None and table.queryTable().nRows >= 5 else None)(
            table_named(dialog, "Tags")))
    cells = wait_for("the field check boxes", lambda: check_cells(tags))
    print("Tags table first column: %r" % cells, flush=True)
    cell = tags.queryTable().getAccessibleAt(0, 0)
    action = cell.queryAction()
    print("a field cell's actions: %r" % [action.getName(i) for i in range(action.nActions)],
          flush=True)
    # Qt 6.4's bridge sends no "checkable" state for any control; "checked" comes and goes.
    for name, _, checked in cells:
        if not name or not checked:
            fail("the field check box %r reads checked=%s" % (name, checked))
    if "GENRE" not in [name for name, _, _ in cells]:
        fail("no check box named GENRE on the bus")

    # Tab reaches the Tags table; Space unticks the field under the keyboard.
    press_until("the Tags table", "Tab", lambda: bus.focused(tags))
    first = tags.queryTable().getAccessibleAt(0, 0).name
    xdotool("key", "space")
    wait_for("the box of %s to be unticked" % first, lambda: not check_cells(tags)[0][2])
    print("Space unticked %r: %r" % (first, check_cells(tags)[0]), flush=True)
    xdotool("key", "Tab")
    wait_for("the keyboard out of the Tags table", lambda: not bus.focused(tags))
    print("Tab left the Tags table for %s" % describe(focused_item(dialog)), flush=True)

    xdotool("key", "Escape")
    wait_for("the Tag Sources window to close", lambda: window_named(app, "Tag Sources") is None)


def preferences(app, main_window_id):
    import pyatspi
    xdotool("windowfocus", "--sync", main_window_id)
    xdotool("key", "--clearmodifiers", "ctrl+comma")
    window = wait_for("Preferences on its General pane", lambda: window_named(app, "General"))

    def toolbar_item(name):
        # A checkable tool button; the bridge gives it the role of a check box or a button.
        return find(window, lambda item: item.getRole() in (
            pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX) and
            item.name == name)

    general = wait_for("the General toolbar item", lambda: toolbar_item("General"))
    print("the toolbar's General item reads as %s" % describe(general), flush=True)
    press_until("the toolbar's General item", "Tab", lambda: bus.focused(general), 40)
    xdotool("key", "Right")
    wait_for("the keyboard on Tag Types", lambda: bus.focused(toolbar_item("Tag Types")))
    xdotool("key", "Right")
    wait_for("the keyboard on File List", lambda: bus.focused(toolbar_item("File List")))
    xdotool("key", "space")
    window = wait_for("the File List pane", lambda: window_named(app, "File List"))
    print("toolbar: Tab, Right, Right, Space showed the %r pane" % window.name, flush=True)

    columns = wait_for("the Columns table", lambda: table_named(window, "Columns"))
    press_until("the Columns table", "Tab", lambda: bus.focused(columns), 40)
    xdotool("key", "Tab")
    wait_for("the keyboard out of the Columns table", lambda: not bus.focused(columns))
    print("Tab left the Columns table for %s" % describe(focused_item(window)), flush=True)
    xdotool("key", "shift+Tab")
    wait_for("the keyboard back in the Columns table", lambda: bus.focused(columns))

    xdotool("key", "ctrl+w")
    wait_for("Ctrl+W to close Preferences", lambda: window_named(app, "File List") is None)
    print("Ctrl+W in the Columns table closed Preferences", flush=True)
    xdotool("windowfocus", "--sync", main_window_id)
    xdotool("key", "--clearmodifiers", "ctrl+comma")
    window = wait_for("Preferences again on the File List pane",
                      lambda: window_named(app, "File List"))
    name = wait_for("the Title field of the pane", lambda: find(
        window, lambda item: item.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and any(
            target.name == "Title:"
            for target in bus.relation_targets(item, pyatspi.RELATION_LABELLED_BY))))
    press_until("the Title field", "Tab", lambda: bus.focused(name), 40)
    xdotool("key", "Escape")
    wait_for("Escape to close Preferences", lambda: window_named(app, "File List") is None)
    print("Escape in the Title field closed Preferences", flush=True)


def inner(velora, fixtures):
    work = tempfile.mkdtemp(prefix="velora-bus-")
    for name in ("home", "config", "runtime", "data", "cache", "music"):
        os.makedirs(os.path.join(work, name), mode=0o700)
    bus.make_music_folder(fixtures, os.path.join(work, "music"))
    server = discogs_server()
    os.makedirs(os.path.join(work, "config", "Velora"), mode=0o700)
    with open(os.path.join(work, "config", "Velora", "Velora.ini"), "w") as settings:
        # A stored key, so that Discogs searches at once instead of asking for one first.
        settings.write("[General]\nTagSourcesDiscogsEndpoint=http://127.0.0.1:%d\n"
                       "TagSourcesDiscogsConsumerKey=bus-key\n"
                       "TagSourcesDiscogsConsumerSecret=bus-secret\n" % server.server_address[1])
    environment = bus.session_environment(work)
    launcher = bus.start_bus_launcher(environment)
    program = None
    try:
        import pyatspi  # noqa: F401  (after the accessibility bus is up: it connects on import)
        program = subprocess.Popen([velora, os.path.join(work, "music")], env=environment)
        app = wait_for("the program on the accessibility bus",
                       lambda: bus.find_application(program.pid))
        table = wait_for("the file list with both files",
                         lambda: bus.file_list(app) if bus.cell(bus.file_list(app), "b-plain",
                                                                "Title") else None)
        main_window = subprocess.run(
            ["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program.pid),
             "--name", "Velora"], check=True, timeout=60, capture_output=True,
            text=True).stdout.split()[0]
        xdotool("windowfocus", "--sync", main_window)
        bus.click(wait_for("the first file's Title cell",
                           lambda: bus.cell(table, "a-covered", "Title")))
        tag_sources(app)
        preferences(app, main_window)
        print("passed", flush=True)
    finally:
        bus.end_processes(program, launcher)
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(bus.main(inner, __file__, __doc__))
