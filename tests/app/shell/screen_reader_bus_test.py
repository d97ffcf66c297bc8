#!/usr/bin/python3
"""The program as a screen reader meets it, over the real AT-SPI bus.

Runs velora on a virtual display (xvfb-run) with a private session bus (dbus-run-session) and
accessibility bus (at-spi-bus-launcher), reads it with pyatspi as Orca does and types with
xdotool: the Title field is found by its label, typed into and saved with Ctrl+S pressed at once;
the file list's Title cell reads the new title; Ctrl+Z with the keyboard in the next field undoes
the save on disk; the cover label reads "600x600, ..." for a file with a 600x600 JPEG front cover;
the Replace dialog, opened through Quick Actions, shows its three fields by their labels.

Usage: screen_reader_bus_test.py VELORA FIXTURES_DIR
Exits 77 (skipped) only when no display server can start.
"""
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
SCREEN = "-screen 0 1400x900x24"
POLL_TIMEOUT = 90.0  # seconds: a sanitizer build on a busy two-core machine is slow


def fail(message):
    print("FAILED: " + message, flush=True)
    sys.exit(1)


def wait_for(what, probe, timeout=POLL_TIMEOUT):
    """Polls probe() until it returns something true; fails naming `what` after the timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # the bus answers with errors while objects come and go
            last_error = error
        time.sleep(0.2)
    fail("timed out waiting for %s%s" % (what, " (last error: %s)" % last_error if last_error else ""))


# ---- Fixtures -------------------------------------------------------------------------------


def grey_jpeg(width, height):
    """A valid baseline greyscale JPEG of one mid-grey: every 8x8 block codes DC 0 and an
    end-of-block, with one-code Huffman tables (code "0" for each)."""
    def segment(marker, payload):
        return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload

    quantisation = segment(0xDB, bytes([0]) + bytes([1] * 64))
    frame = segment(0xC0, struct.pack(">BHHB", 8, height, width, 1) + bytes([1, 0x11, 0]))
    one_code = bytes([1] + [0] * 15) + bytes([0])  # one code of length 1, for symbol 0
    huffman = segment(0xC4, bytes([0x00]) + one_code) + segment(0xC4, bytes([0x10]) + one_code)
    scan_header = segment(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    bits = blocks * 2  # "0" for DC 0, "0" for the end of block
    data = bytearray(bits // 8)
    if bits % 8:
        data.append((1 << (8 - bits % 8)) - 1)  # the last byte padded with ones
    return (b"\xFF\xD8" + quantisation + frame + huffman + scan_header + bytes(data) +
            b"\xFF\xD9")


def title_on_disk(path):
    import mutagen
    tags = mutagen.File(path, easy=True)
    values = tags.get("title") if tags else None
    return values[0] if values else ""


def make_music_folder(fixtures, folder):
    """Two MP3 copies: one titled "Old Title" with a 600x600 JPEG front cover, one plain."""
    from mutagen.id3 import APIC, ID3, TIT2
    covered = os.path.join(folder, "a-covered.mp3")
    plain = os.path.join(folder, "b-plain.mp3")
    shutil.copyfile(os.path.join(fixtures, "mp3-notag.mp3"), covered)
    shutil.copyfile(os.path.join(fixtures, "mp3-notag.mp3"), plain)
    tags = ID3()
    tags.add(TIT2(encoding=3, text="Old Title"))
    tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=grey_jpeg(600, 600)))
    tags.save(covered, v2_version=4)
    tags = ID3()
    tags.add(TIT2(encoding=3, text="Plain"))
    tags.save(plain, v2_version=4)
    return covered


# ---- Reading the bus ------------------------------------------------------------------------


def walk(accessible, depth=0):
    """Every accessible below `accessible`, depth first, skipping a table's cells (read through
    the table interface) and what is not showing."""
    import pyatspi
    if accessible is None or depth > 60:
        return
    yield accessible
    if accessible.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
        return
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
            yield from walk(child, depth + 1)


def find(root, predicate):
    return next((item for item in walk(root) if predicate(item)), None)


def relation_targets(accessible, relation_type):
    targets = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == relation_type:
            targets += [relation.getTarget(i) for i in range(relation.getNTargets())]
    return targets


def find_application(pid):
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def field_labelled(app, label_text):
    """The combo box that a label showing `label_text` labels."""
    import pyatspi

    def labelled(item):
        return item.getRole() == pyatspi.ROLE_COMBO_BOX and any(
            target.name == label_text
            for target in relation_targets(item, pyatspi.RELATION_LABELLED_BY))
    return find(app, labelled)


def text_entry_in(combo):
    import pyatspi
    return find(combo, lambda item: item.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY))


def file_list(app):
    import pyatspi
    return find(app, lambda item: item.getRole() == pyatspi.ROLE_TABLE and item.name == "File list")


def cell(table_accessible, row_text, column_name):
    """The cell of `column_name` in the row where some cell's name begins with `row_text`."""
    table = table_accessible.queryTable()
    columns = [table.getColumnHeader(c).name if table.getColumnHeader(c) else ""
               for c in range(table.nColumns)]
    if column_name not in columns:
        return None
    for row in range(table.nRows):
        names = [table.getAccessibleAt(row, c).name for c in range(table.nColumns)]
        if any(name.startswith(row_text) for name in names):
            return table.getAccessibleAt(row, columns.index(column_name))
    return None


# ---- Driving the keyboard and mouse ---------------------------------------------------------


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, timeout=30)


def click(accessible):
    import pyatspi
    x, y, width, height = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if width <= 0 or height <= 0:
        fail("%s %r has no place on the screen" % (accessible.getRoleName(), accessible.name))
    xdotool("mousemove", "--sync", str(x + min(width // 2, 40)), str(y + height // 2))
    xdotool("click", "1")


def focused(accessible):
    import pyatspi
    return accessible.getState().contains(pyatspi.STATE_FOCUSED)


def read_replace_dialog(app):
    """Opens the Replace dialog through Quick Actions from the keyboard and reads its three
    fields by their labels: each box is labelled, and the text field inside it is named by the
    label's words. Escape closes the dialog and runs nothing."""
    import pyatspi
    xdotool("key", "ctrl+k")
    search = wait_for("the Quick Actions search field", lambda: find(
        app, lambda item: item.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and
        item.name == "Search actions" and focused(item)))
    xdotool("type", "--delay", "20", "replace")
    wait_for("the typed search", lambda: search.queryText().getText(0, -1) == "replace")
    xdotool("key", "Return")
    dialog = wait_for("the Replace dialog", lambda: find(
        app, lambda item: item.getRole() == pyatspi.ROLE_DIALOG and item.name == "Replace"))
    for label in ("Field:", "Search for:", "Replace with:"):
        box = wait_for("the %s box, found by its label" % label,
                       lambda: field_labelled(dialog, label))
        entry = wait_for("the text field inside the %s box" % label, lambda: text_entry_in(box))
        print("Replace dialog: %r box holds a text field named %r" % (label, entry.name),
              flush=True)
        if entry.name != label.rstrip(":"):
            fail("the text field inside the %s box is named %r" % (label, entry.name))
    xdotool("key", "Escape")
    wait_for("the Replace dialog to close", lambda: find(
        app, lambda item: item.getRole() == pyatspi.ROLE_DIALOG and item.name == "Replace")
        is None)


# ---- The session ----------------------------------------------------------------------------


def session_environment(work):
    """The program's environment: its own home and XDG folders under `work`, X11 with the
    accessibility bridge on. The test's LD_PRELOAD (the reversed folder listing) stays: the
    sanitizer accepts it ahead of itself."""
    environment = dict(os.environ,
                       HOME=os.path.join(work, "home"),
                       XDG_CONFIG_HOME=os.path.join(work, "config"),
                       XDG_RUNTIME_DIR=os.path.join(work, "runtime"),
                       XDG_DATA_HOME=os.path.join(work, "data"),
                       XDG_CACHE_HOME=os.path.join(work, "cache"),
                       QT_QPA_PLATFORM="xcb",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       QT_ACCESSIBILITY="1",
                       ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0")
    environment.pop("WAYLAND_DISPLAY", None)
    return environment


def start_bus_launcher(environment):
    """Starts the accessibility bus of this session; answers its process."""
    for candidate in ("/usr/libexec/at-spi-bus-launcher",
                      "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.access(candidate, os.X_OK):
            return subprocess.Popen([candidate, "--launch-immediately"], env=environment)
    fail("at-spi-bus-launcher is not installed (Debian package at-spi2-core)")


def inner(velora, fixtures):
    """Runs inside the virtual display and the private session bus."""
    work = tempfile.mkdtemp(prefix="velora-bus-")
    for name in ("home", "config", "runtime", "data", "cache", "music"):
        os.makedirs(os.path.join(work, name), mode=0o700)
    covered = make_music_folder(fixtures, os.path.join(work, "music"))
    environment = session_environment(work)
    launcher = start_bus_launcher(environment)
    program = None
    try:
        import pyatspi  # after the accessibility bus is up: it connects on import
        program = subprocess.Popen([velora, os.path.join(work, "music")], env=environment)
        app = wait_for("the program on the accessibility bus",
                       lambda: find_application(program.pid))
        table = wait_for("the file list with both files",
                         lambda: file_list(app) if cell(file_list(app), "b-plain", "Title")
                         else None)
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 str(program.pid), "--name", "Velora"], check=True, timeout=60,
                                capture_output=True, text=True).stdout.split()[0]
        xdotool("windowfocus", "--sync", window)

        # The file with the cover, chosen in the list.
        click(wait_for("the covered file's Title cell",
                       lambda: cell(table, "a-covered", "Title")))
        title = wait_for("the Title field, found by its label",
                         lambda: field_labelled(app, "Title:"))
        wait_for("the Title field to show the file's title", lambda: title.name == "Old Title")
        cover = wait_for("the cover label", lambda: find(
            app, lambda item: item.getRole() == pyatspi.ROLE_LABEL and
            item.name.startswith("600x600, ")))
        print("cover label reads: %r" % cover.name, flush=True)
        if "image/jpeg" not in cover.name:
            fail("the cover label reads %r" % cover.name)

        # Typed into, Tab to the next field, saved with Ctrl+S.
        entry = wait_for("the Title field's line edit", lambda: text_entry_in(title))
        click(entry)
        wait_for("the keyboard in the Title field", lambda: focused(entry) or focused(title))
        xdotool("key", "--clearmodifiers", "ctrl+a")
        # Typed, Tab and Ctrl+S at once, as a fast typist does: Ctrl+S must not wait for the
        # window to have seen the edit.
        xdotool("type", "--delay", "20", "Heard Title")
        xdotool("key", "Tab", "ctrl+s")
        wait_for("the saved title on disk", lambda: title_on_disk(covered) == "Heard Title")
        wait_for("the file list's Title cell to read the new title",
                 lambda: cell(table, "a-covered", "Title").name == "Heard Title")
        artist = field_labelled(app, "Artist:")
        if artist is None or not (focused(artist) or focused(text_entry_in(artist))):
            fail("the keyboard is not in the Artist field after Tab")

        # Ctrl+Z with the keyboard in the next field undoes the save.
        xdotool("key", "ctrl+z")
        wait_for("the old title on disk after Ctrl+Z", lambda: title_on_disk(covered) == "Old Title")
        wait_for("the file list's Title cell to read the old title",
                 lambda: cell(table, "a-covered", "Title").name == "Old Title")

        read_replace_dialog(app)
        print("passed", flush=True)
    finally:
        end_processes(program, launcher)
        shutil.rmtree(work, ignore_errors=True)


def end_processes(*processes):
    """Ends each process still running: SIGTERM, as a session's end does, then SIGKILL after a
    while (the accessibility bus's launcher takes its bus down on SIGTERM)."""
    for process in processes:
        if process is not None and process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


_reserved_display = None


def reserved_display():
    """A display number that no other session of these tests starts a server on while this
    process lives, and that no X server held when it was taken. The X server's own lock is not
    safe against two servers started at once on one number (they share its temporary file, and
    both may come up, one on a lock naming a dead process that a third takes over), and
    xvfb-run's -a moves on to numbers other sessions started side by side (ctest -j) may be
    starting too; a lock of ours on each number keeps every start on a number of its own."""
    global _reserved_display
    if _reserved_display is None:
        first = os.getpid() % 5000
        for offset in range(5000):
            number = 100 + (first + offset) % 5000
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            try:
                handle = open("/tmp/velora-test-display-%d.lock" % number, "a")
            except OSError:  # another user's: theirs
                continue
            try:
                fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                handle.close()
                continue
            _reserved_display = (number, handle)  # held open: the lock lasts as long as we do
            break
        else:
            fail("no display number between 100 and 5099 is free")
    return _reserved_display[0]


def on_reserved_display(command):
    """xvfb-run with `command` on this process's display, once the server of its last session
    is gone (xvfb-run ends without waiting for the server it stops)."""
    number = reserved_display()
    wait_for("the X server of the last session on :%d to end" % number,
             lambda: not os.path.exists("/tmp/.X%d-lock" % number), 60)
    return ["xvfb-run", "-n", str(number), "-s", SCREEN] + command


def outer(velora, fixtures, script=__file__):
    """Starts a display server and a session bus, and runs `script` again inside them."""
    if shutil.which("xvfb-run") is None:
        print("skipped: xvfb-run is not installed, no display server can start", flush=True)
        return SKIPPED
    try:
        probe = subprocess.run(on_reserved_display(["true"]),
                               timeout=120, capture_output=True, text=True)
    except subprocess.TimeoutExpired:
        probe = None
    if probe is None or probe.returncode != 0:
        print("skipped: no display server can start here (%s)" %
              (probe.stderr.strip() if probe else "timed out"), flush=True)
        return SKIPPED
    for tool in ("dbus-run-session", "xdotool"):
        if shutil.which(tool) is None:
            fail("%s is not installed (scripts/install-deps.sh installs it)" % tool)
    command = on_reserved_display(["dbus-run-session", "--", sys.executable,
                                   os.path.abspath(script), "--inner", velora, fixtures])
    try:
        return subprocess.run(command, timeout=540).returncode
    except subprocess.TimeoutExpired:
        fail("the session did not end within 9 minutes")


def main(run_inner=None, script=__file__, usage=__doc__):
    """`script --inner VELORA FIXTURES` runs `run_inner` in the session; `script VELORA FIXTURES`
    starts the session first."""
    arguments = sys.argv[1:]
    if arguments and arguments[0] == "--inner":
        (run_inner or inner)(*arguments[1:3])
        return 0
    if len(arguments) != 2:
        print(usage)
        return 2
    return outer(os.path.abspath(arguments[0]), os.path.abspath(arguments[1]), script)


if __name__ == "__main__":
    sys.exit(main())
