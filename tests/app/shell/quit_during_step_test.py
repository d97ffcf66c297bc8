#!/usr/bin/python3
"""Quitting while a step runs, as the end of a session does it: a signal to the real program.

Runs velora on a virtual display with a private session and accessibility bus (the way of
screen_reader_bus_test.py, whose helpers it uses) over a folder of MP3 copies, with
pause_before_change preloaded to hold the step between two files until the test lets it go on.
STEP is "save" (a comment typed for every file, Ctrl+S), "undo" (that save, then Ctrl+Z), "redo"
(the save and its undo, then Ctrl+Shift+Z) or "tag-filename" (Ctrl+1, Rename with the format
%title%), with "-sighup" for SIGHUP (the terminal closed) in place of SIGTERM. Each runs twice:
the signal while the step is held, and the question '"..." is still running.' is read on the
bus; then
- nobody answers: the signal comes again, the question goes, the step finishes once let go and
  the program ends with status 0, every file holding the step's result;
- Stop and Quit is pressed: the program ends after the file in hand with a non-zero status and
  names on its standard error exactly the files that do not hold the step's result.
"save-sighup" runs a third time as under nohup: SIGHUP, ignored since the start, does nothing;
SIGTERM asks, and Stop and Quit ends the program with status 1 although the pipe its standard
error goes to has been closed (the report fails to be written, nothing else).
"save-keys": while the held save's progress sheet is up, Ctrl+Q asks (Cancel stays), and so does
the window manager's close of the main window (Stop and Quit).
"save-alert": no file is held; another process holds f05.mp3 locked, and the save's alert about
it waits. SIGTERM then asks over the alert; either Finish and Quit, then Skip in the alert, the
save going on to its end and the program quitting (the edit that waits for f05.mp3 discarded,
status 0), or SIGTERM again: nobody is there, the alert is answered as Skip, the save goes on
to its end and the program ends with status 1, naming f05.mp3 as skipped.
Either way every file is whole (mutagen reads it, its title as it was), nothing is left beside
the files, and no sanitizer speaks.

Usage: quit_during_step_test.py SCENARIO VELORA FIXTURES_DIR PAUSE_LIBRARY
Exits 77 (skipped) only when no display server can start.
"""
import ctypes
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screen_reader_bus_test as bus  # noqa: E402  (the shared session helpers)

from screen_reader_bus_test import fail, wait_for, find, xdotool  # noqa: E402

FILES = 12
HELD_AFTER = 4  # renames into the folder before the step is held: a few files are done
COMMENT = "term test"
LOCKED = 5  # f05.mp3, locked by another process in "save-alert"
START_TIMEOUT = 300.0  # seconds
# Each scenario: the step, the signal, and the answers of its runs (one session each).
SCENARIOS = {
    "save": ("save", "SIGTERM", ("nobody", "stop")),
    "undo": ("undo", "SIGTERM", ("nobody", "stop")),
    "redo": ("redo", "SIGTERM", ("nobody", "stop")),
    "tag-filename": ("tag-filename", "SIGTERM", ("nobody", "stop")),
    "save-sighup": ("save", "SIGHUP", ("nobody", "stop", "nohup")),
    "undo-sighup": ("undo", "SIGHUP", ("nobody", "stop")),
    "save-keys": ("save", "SIGTERM", ("keys",)),
    "save-alert": ("save", "SIGTERM", ("alert-finish", "alert-nobody")),
}


def title_of(index):
    return "Song %02d" % index


def make_music_folder(fixtures, folder):
    """FILES MP3 copies f00.mp3 ... with the titles "Song 00" ..."""
    from mutagen.id3 import ID3, TIT2
    for index in range(FILES):
        path = os.path.join(folder, "f%02d.mp3" % index)
        shutil.copyfile(os.path.join(fixtures, "mp3-notag.mp3"), path)
        tags = ID3()
        tags.add(TIT2(encoding=3, text=title_of(index)))
        tags.save(path, v2_version=3)


def read_folder(folder, strict=True):
    """Each MP3 of the folder by name: (title, comment) as mutagen reads them. Strict, it fails
    on a file mutagen cannot read and on anything that is not an MP3 (a private folder left
    behind); else it passes them by (a step under way)."""
    from mutagen.id3 import ID3
    from mutagen.mp3 import MP3
    files = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not name.endswith(".mp3") or not os.path.isfile(path):
            if strict:
                fail("%r is left beside the files" % name)
            continue
        try:
            MP3(path)  # the audio frames are whole
            tags = ID3(path)
        except Exception as error:
            if strict:
                fail("%s cannot be read: %s" % (name, error))
            continue
        title = str(tags["TIT2"].text[0]) if "TIT2" in tags else ""
        comment = next((str(frame.text[0]) for frame in tags.getall("COMM") if frame.text), "")
        files[name] = (title, comment)
    return files


def comments(folder):
    """The comments of the MP3s now, while a step may be writing them."""
    return {name: comment for name, (_, comment) in read_folder(folder, False).items()}


def expected_names(renamed):
    """The folder's names when the files of `renamed` (indexes) hold Tag - Filename's result."""
    return sorted(("%s.mp3" % title_of(i)) if i in renamed else ("f%02d.mp3" % i)
                  for i in range(FILES))


def named_after(stderr, heading):
    """The files the program's report names under the line starting with `heading`, by name;
    None without that line."""
    lines = stderr.splitlines()
    for index, line in enumerate(lines):
        if line.startswith(heading):
            names = []
            for path in lines[index + 1:]:
                if not path.startswith("/"):
                    break
                names.append(os.path.basename(path))
            return sorted(names)
    return None


def not_reached(stderr):
    """The files the program named as not reached, by name; None without the report."""
    return named_after(stderr, "velora: quitting stopped")


def skipped(stderr):
    """The files the program named as skipped with nobody to answer; None without them."""
    lines = [line for line in stderr.splitlines() if "went on with nobody to answer" in line]
    return named_after(stderr, lines[0]) if lines else None


def send_close_request(window):
    """Asks the X window to close as a window manager's close button does: the WM_DELETE_WINDOW
    message of the WM_PROTOCOLS protocol, sent through libxcb."""
    xcb = ctypes.CDLL("libxcb.so.1")
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    xcb.xcb_intern_atom.restype = ctypes.c_uint
    xcb.xcb_intern_atom.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint16,
                                    ctypes.c_char_p]
    xcb.xcb_intern_atom_reply.restype = ctypes.POINTER(ctypes.c_uint32 * 3)
    xcb.xcb_intern_atom_reply.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p]
    xcb.xcb_send_event.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32,
                                   ctypes.c_uint32, ctypes.c_char_p]
    xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]
    connection = xcb.xcb_connect(None, None)

    def atom(name):
        reply = xcb.xcb_intern_atom_reply(
            connection, xcb.xcb_intern_atom(connection, 0, len(name), name), None)
        if not reply:
            fail("the X server does not answer for the atom %s" % name)
        return reply.contents[2]  # response type, pad, sequence (one word); length; atom
    import struct
    message = struct.pack("=BBHII5I", 33, 32, 0, window, atom(b"WM_PROTOCOLS"),
                          atom(b"WM_DELETE_WINDOW"), 0, 0, 0, 0)
    xcb.xcb_send_event(connection, 0, window, 0, message)
    atom(b"WM_PROTOCOLS")  # a round trip: the server has taken the message before we leave
    xcb.xcb_disconnect(connection)


def start_step(step, app, table, music, held=True):
    """Selects every file and starts the step, held at the gate (unless not `held`)."""
    import pyatspi
    gate = os.path.join(os.path.dirname(music), "gate")
    bus.click(wait_for("the first file's Title cell", lambda: bus.cell(table, "f00", "Title")))
    xdotool("key", "ctrl+a")
    if step == "tag-filename":
        open(gate, "w").close()
        xdotool("key", "ctrl+1")
        rename = wait_for("Tag - Filename's Rename button, enabled", lambda: find(
            app, lambda item: item.getRole() == pyatspi.ROLE_PUSH_BUTTON and
            item.name == "Rename" and item.getState().contains(pyatspi.STATE_ENABLED)))
        rename.queryAction().doAction(0)
        return gate
    comment = wait_for("the Comment field", lambda: bus.field_labelled(app, "Comment:"))
    entry = wait_for("the Comment field's line edit", lambda: bus.text_entry_in(comment))
    bus.click(entry)
    wait_for("the keyboard in the Comment field",
             lambda: bus.focused(entry) or bus.focused(comment))
    xdotool("key", "--clearmodifiers", "ctrl+a")
    xdotool("type", "--delay", "20", COMMENT)
    if step == "save" and held:
        open(gate, "w").close()
    xdotool("key", "Tab", "ctrl+s")
    if step == "save":
        return gate
    every = lambda comment: list(comments(music).values()) == [comment] * FILES  # noqa: E731
    wait_for("the comment saved in every file", lambda: every(COMMENT))
    if step == "redo":
        press_until("the save undone in every file", "ctrl+z", lambda: every(""))
    open(gate, "w").close()
    press_until("the step held between two files", "ctrl+z" if step == "undo" else "ctrl+shift+z",
                lambda: os.path.exists(gate + ".reached"))
    return gate


def press_until(what, key, reached):
    """Presses the key until `reached` holds: a key pressed while the step before still ends
    (its files written, the program not yet done with it) does nothing, and a press too many
    finds the step under way, or nothing to undo or redo, and does nothing either."""
    pressed = [0.0]

    def probe():
        if reached():
            return True
        if time.monotonic() - pressed[0] > 2:
            xdotool("key", key)
            pressed[0] = time.monotonic()
        return False
    wait_for(what, probe)


def check_result(step, music, stopped, listed):
    """Every file whole and, but for the files named as not reached, holding the step's result;
    those named are exactly the files without it (not checked where `listed` is None)."""
    files = read_folder(music)
    if step == "tag-filename":
        renamed = {i for i in range(FILES) if "%s.mp3" % title_of(i) in files}
        unreached = sorted("f%02d.mp3" % i for i in range(FILES) if i not in renamed)
        if sorted(files) != expected_names(renamed):
            fail("the folder holds %s" % sorted(files))
        titles = {name: title for name, (title, _) in files.items()}
        for i in range(FILES):
            name = "%s.mp3" % title_of(i) if i in renamed else "f%02d.mp3" % i
            if titles[name] != title_of(i):
                fail("%s holds the title %r" % (name, titles[name]))
    else:
        result = "" if step == "undo" else COMMENT
        unreached = sorted(name for name, (_, comment) in files.items() if comment != result)
        for index, name in enumerate(sorted(files)):
            if files[name][0] != title_of(index) or files[name][1] not in ("", COMMENT):
                fail("%s holds %r" % (name, files[name]))
    if not stopped:
        if unreached:
            fail("the finished step left out %s" % unreached)
        return
    if not unreached or len(unreached) == FILES:
        fail("the stop did not end the step part-way: %d files left out" % len(unreached))
    if listed is not None and listed != unreached:
        fail("the program named %s as not reached; the files without the step are %s" %
             (listed, unreached))


def button_of(accessible, title):
    import pyatspi
    return wait_for("the %s button" % title, lambda: find(
        accessible, lambda item: item.getRole() == pyatspi.ROLE_PUSH_BUTTON and
        item.name == title and item.getState().contains(pyatspi.STATE_ENABLED)))


def press(accessible, title):
    button_of(accessible, title).queryAction().doAction(0)


def quit_while_held(velora, fixtures, library, step, signal_name, answer):
    """One run of the program: the step held (or waiting at its alert), the signal, the question
    answered as `answer` says, the step let go; then the program's end and the files."""
    quit_signal = getattr(signal, signal_name)
    work = tempfile.mkdtemp(prefix="velora-quit-")
    for name in ("home", "config", "runtime", "data", "cache", "music"):
        os.makedirs(os.path.join(work, name), mode=0o700)
    music = os.path.join(work, "music")
    make_music_folder(fixtures, music)
    if step == "tag-filename":
        os.makedirs(os.path.join(work, "config", "Velora"))
        with open(os.path.join(work, "config", "Velora", "Velora.ini"), "w") as settings:
            settings.write("[General]\nConvertTagToFilenameFormatString=%title%\n")
    environment = bus.session_environment(work)
    environment["LD_PRELOAD"] = ":".join(
        part for part in (environment.get("LD_PRELOAD", ""), library) if part)
    environment["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0"
    environment.update(VELORA_PAUSE_UNDER=music, VELORA_PAUSE_AFTER=str(HELD_AFTER),
                       VELORA_PAUSE_GATE=os.path.join(work, "gate"))
    launcher = bus.start_bus_launcher(environment)
    program = None
    errors_path = os.path.join(work, "stderr.txt")
    alert = answer.startswith("alert-")
    locked = None
    if alert:
        # Another program holds f05.mp3: the save asks about it.
        locked = open(os.path.join(music, "f%02d.mp3" % LOCKED), "rb")
        fcntl.flock(locked, fcntl.LOCK_EX)
    stderr_pipe = None
    try:
        if answer == "nohup":
            # As under nohup: SIGHUP ignored from the start; the standard error a pipe.
            program = subprocess.Popen(
                [velora, music], env=environment, stderr=subprocess.PIPE,
                preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
            stderr_pipe = program.stderr
        else:
            with open(errors_path, "w") as errors:
                program = subprocess.Popen([velora, music], env=environment, stderr=errors)

        def started():
            if program.poll() is not None:
                fail("the program ended at its start with status %d" % program.poll())
            return bus.find_application(program.pid)
        # A sanitized program starting beside a full test run may take its time.
        app = wait_for("the program on the accessibility bus", started, START_TIMEOUT)
        table = wait_for("the file list with every file",
                         lambda: bus.file_list(app) if bus.cell(bus.file_list(app),
                                                                "f%02d" % (FILES - 1), "Title")
                         else None, START_TIMEOUT)
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 str(program.pid), "--name", "Velora"], check=True, timeout=60,
                                capture_output=True, text=True).stdout.split()[0]
        xdotool("windowfocus", "--sync", window)

        def question():
            return find(app, lambda item: item.name.endswith("is still running."))

        def asked_or_ended():
            if program.poll() is not None:
                fail("the program ended at the signal with status %d, the step held part-way" %
                     program.poll())
            return question()

        gate = start_step(step, app, table, music, held=not alert)
        if alert:
            write_alert = wait_for("the save's alert about f%02d.mp3" % LOCKED, lambda: find(
                app, lambda item: item.name.startswith("Cannot write") and
                "f%02d.mp3" % LOCKED in item.name))
            button_of(write_alert, "Skip")  # up and answerable
        else:
            wait_for("the step held between two files", lambda: os.path.exists(gate + ".reached"))
        if answer == "nohup":
            program.send_signal(signal.SIGHUP)  # ignored since the start: nothing happens
            quit_signal = signal.SIGTERM
        if answer == "keys":
            xdotool("key", "ctrl+q")  # the keyboard is in the progress sheet
            press(wait_for("the question after Ctrl+Q", asked_or_ended), "Cancel")
            wait_for("the question to go", lambda: question() is None)
            send_close_request(int(window))
        else:
            program.send_signal(quit_signal)
        asked = wait_for("the question about the running step", asked_or_ended)
        print("asked: %r" % asked.name, flush=True)
        if answer in ("stop", "nohup", "keys"):
            if stderr_pipe is not None:
                stderr_pipe.close()  # the terminal is gone: the report cannot be written
            press(asked, "Stop and Quit")
        elif answer == "alert-finish":
            press(asked, "Finish and Quit")
        else:
            program.send_signal(quit_signal)  # asked again: nobody is there to answer
        # With nobody to answer, a step at its alert may end the program as soon as the
        # question goes: an ended program has no question left to find.
        wait_for("the question to go", lambda: program.poll() is not None or question() is None)
        if program.poll() is not None and not alert:
            fail("the program ended before the held step went on (status %d)" % program.poll())
        if alert:
            if answer == "alert-finish":
                press(write_alert, "Skip")
                edits = wait_for("the question about the edit that waits for f%02d.mp3" % LOCKED,
                                 lambda: find(app, lambda item: item.name.startswith(
                                     "Do you want to save the changes")))
                press(edits, "Discard")
        else:
            os.remove(gate)
        try:
            status = program.wait(timeout=bus.POLL_TIMEOUT)
        except subprocess.TimeoutExpired:
            fail("the program did not end once the step went on")
        if locked is not None:
            locked.close()
        stderr = ""
        if stderr_pipe is None:
            with open(errors_path) as errors:
                stderr = errors.read()
        print("exit status %d" % status, flush=True)
        for alarm in ("AddressSanitizer", "runtime error:", "LeakSanitizer"):
            if alarm in stderr:
                fail("the sanitizer spoke:\n" + stderr)
        if alert:
            check_alert_result(music, answer, status, stderr)
        else:
            stop = answer in ("stop", "nohup", "keys")
            listed = not_reached(stderr)
            if stop:
                if status == 0 or status < 0:
                    fail("a quit that stopped the step ended with status %d" % status)
                if listed is None and stderr_pipe is None:
                    fail("the files not reached are not named:\n" + stderr)
            else:
                if status != 0:
                    fail("the finished step's quit ended with status %d:\n%s" % (status, stderr))
                if listed is not None:
                    fail("a finished step is reported as stopped:\n" + stderr)
            check_result(step, music, stop, listed)
        print("%s, %s, %s: passed" % (step, signal_name, answer), flush=True)
    except SystemExit:
        if stderr_pipe is None and os.path.exists(errors_path):
            with open(errors_path) as errors:
                print("the program's standard error:\n" + errors.read()[-4000:], flush=True)
        raise
    finally:
        bus.end_processes(program, launcher)
        shutil.rmtree(work, ignore_errors=True)


def check_alert_result(music, answer, status, stderr):
    """After a save whose alert about the locked file the quit came in: every other file holds
    the comment, the locked one does not; with nobody to answer it is named as skipped and the
    status is 1, else the program ends with status 0 and names nothing."""
    files = read_folder(music)
    locked = "f%02d.mp3" % LOCKED
    for index, name in enumerate(sorted(files)):
        expected = "" if name == locked else COMMENT
        if files[name] != (title_of(index), expected):
            fail("%s holds %r" % (name, files[name]))
    if answer == "alert-nobody":
        if status != 1:
            fail("the quit with nobody to answer ended with status %d:\n%s" % (status, stderr))
        if skipped(stderr) != [locked] or not_reached(stderr) is not None:
            fail("the files named are not the skipped one:\n" + stderr)
    elif status != 0 or "velora: " in stderr:
        fail("the finished save's quit ended with status %d:\n%s" % (status, stderr))


def inner(velora, fixtures):
    quit_while_held(velora, fixtures, os.environ["VELORA_PAUSE_LIBRARY"],
                    os.environ["VELORA_QUIT_STEP"], os.environ["VELORA_QUIT_SIGNAL"],
                    os.environ["VELORA_QUIT_ANSWER"])


def main():
    arguments = sys.argv[1:]
    if arguments and arguments[0] == "--inner":
        inner(*arguments[1:3])
        return 0
    if len(arguments) != 4 or arguments[0] not in SCENARIOS:
        print(__doc__)
        return 2
    scenario, velora, fixtures, library = arguments
    step, signal_name, answers = SCENARIOS[scenario]
    # Handed to the run inside the session through the environment; each answer in a session
    # of its own.
    os.environ["VELORA_QUIT_STEP"] = step
    os.environ["VELORA_QUIT_SIGNAL"] = signal_name
    os.environ["VELORA_PAUSE_LIBRARY"] = os.path.abspath(library)
    for answer in answers:
        os.environ["VELORA_QUIT_ANSWER"] = answer
        status = bus.outer(os.path.abspath(velora), os.path.abspath(fixtures), __file__)
        if status != 0:
            return status
    print("passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
