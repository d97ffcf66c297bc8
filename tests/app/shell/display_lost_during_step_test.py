#!/usr/bin/python3
"""The display lost while a step runs: the X server killed under the real program.

Runs velora as quit_during_step_test.py does (a virtual display, a private session and
accessibility bus, pause_before_change preloaded) over a folder of MP3 copies. SCENARIO is
"save" (a comment typed for every file, Ctrl+S) or "undo" (that save, then Ctrl+Z), held between
two files, or "save-alert" (another process holds f05.mp3 locked, and the save's alert about it
waits). The X server then ends; once the program has heard of it (Qt's warning that the X11
connection broke), the held step is let go. The program must end with status 1, without a crash
or a sanitizer's report, every file whole, the step stopped part-way after the file in hand, and
name on its standard error exactly the files that do not hold the step's result.

Usage: display_lost_during_step_test.py SCENARIO VELORA FIXTURES_DIR PAUSE_LIBRARY
Exits 77 (skipped) only when no display server can start.
"""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quit_during_step_test as quit_test  # noqa: E402  (the step and the checks)
import screen_reader_bus_test as bus  # noqa: E402  (the shared session helpers)

from screen_reader_bus_test import fail, wait_for, find, xdotool  # noqa: E402

SCENARIOS = ("save", "undo", "save-alert")


def display_server():
    """The process of this session's X server, from its lock file."""
    number = os.environ["DISPLAY"].lstrip(":").split(".")[0]
    with open("/tmp/.X%s-lock" % number) as lock:
        return int(lock.read().strip())


def lose_display(velora, fixtures, library, scenario):
    step = "undo" if scenario == "undo" else "save"
    at_alert = scenario == "save-alert"
    work = tempfile.mkdtemp(prefix="velora-display-")
    for name in ("home", "config", "runtime", "data", "cache", "music"):
        os.makedirs(os.path.join(work, name), mode=0o700)
    music = os.path.join(work, "music")
    quit_test.make_music_folder(fixtures, music)
    environment = bus.session_environment(work)
    environment["LD_PRELOAD"] = ":".join(
        part for part in (environment.get("LD_PRELOAD", ""), library) if part)
    environment["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0"
    environment.update(VELORA_PAUSE_UNDER=music, VELORA_PAUSE_AFTER=str(quit_test.HELD_AFTER),
                       VELORA_PAUSE_GATE=os.path.join(work, "gate"))
    launcher = bus.start_bus_launcher(environment)
    program = None
    locked = None
    errors_path = os.path.join(work, "stderr.txt")

    def errors():
        with open(errors_path) as stream:
            return stream.read()
    try:
        if at_alert:
            locked = open(os.path.join(music, "f%02d.mp3" % quit_test.LOCKED), "rb")
            fcntl.flock(locked, fcntl.LOCK_EX)
        with open(errors_path, "w") as stream:
            program = subprocess.Popen([velora, music], env=environment, stderr=stream)

        def started():
            if program.poll() is not None:
                fail("the program ended at its start with status %d:\n%s" %
                     (program.poll(), errors()))
            return bus.find_application(program.pid)
        app = wait_for("the program on the accessibility bus", started, quit_test.START_TIMEOUT)
        table = wait_for("the file list with every file",
                         lambda: bus.file_list(app) if bus.cell(
                             bus.file_list(app), "f%02d" % (quit_test.FILES - 1), "Title")
                         else None, quit_test.START_TIMEOUT)
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 str(program.pid), "--name", "Velora"], check=True, timeout=60,
                                capture_output=True, text=True).stdout.split()[0]
        xdotool("windowfocus", "--sync", window)

        gate = quit_test.start_step(step, app, table, music, held=not at_alert)
        if at_alert:
            wait_for("the save's alert about the locked file", lambda: find(
                app, lambda item: item.name.startswith("Cannot write") and
                "f%02d.mp3" % quit_test.LOCKED in item.name))
        else:
            wait_for("the step held between two files", lambda: os.path.exists(gate + ".reached"))

        os.kill(display_server(), signal.SIGTERM)
        wait_for("the program to hear that the display is gone",
                 lambda: "X11 connection broke" in errors() or program.poll() is not None)
        if not at_alert:
            os.remove(gate)
        try:
            status = program.wait(timeout=bus.POLL_TIMEOUT)
        except subprocess.TimeoutExpired:
            fail("the program did not end once the display was gone:\n" + errors())
        stderr = errors()
        print("exit status %d" % status, flush=True)
        for alarm in ("AddressSanitizer", "runtime error:", "LeakSanitizer", "double linked list",
                      "corrupted", "Segmentation fault"):
            if alarm in stderr:
                fail("the program crashed:\n" + stderr)
        if status != 1:
            fail("the program ended with status %d:\n%s" % (status, stderr))
        listed = quit_test.not_reached(stderr)
        if listed is None:
            fail("the files the step did not reach are not named:\n" + stderr)
        quit_test.check_result(step, music, True, listed)
        print("%s: passed" % scenario, flush=True)
        # xvfb-run fails on its way out when its server is gone: the outer run reads this.
        with open(os.environ["VELORA_DISPLAY_RESULT"], "w") as result:
            result.write("passed")
    finally:
        if locked is not None:
            locked.close()
        bus.end_processes(program, launcher)
        shutil.rmtree(work, ignore_errors=True)


def inner(velora, fixtures):
    lose_display(velora, fixtures, os.environ["VELORA_PAUSE_LIBRARY"],
                 os.environ["VELORA_DISPLAY_SCENARIO"])


def main():
    arguments = sys.argv[1:]
    if arguments and arguments[0] == "--inner":
        inner(*arguments[1:3])
        return 0
    if len(arguments) != 4 or arguments[0] not in SCENARIOS:
        print(__doc__)
        return 2
    scenario, velora, fixtures, library = arguments
    os.environ["VELORA_DISPLAY_SCENARIO"] = scenario
    os.environ["VELORA_PAUSE_LIBRARY"] = os.path.abspath(library)
    with tempfile.TemporaryDirectory(prefix="velora-display-result-") as folder:
        os.environ["VELORA_DISPLAY_RESULT"] = os.path.join(folder, "result")
        status = bus.outer(os.path.abspath(velora), os.path.abspath(fixtures), __file__)
        if status == bus.SKIPPED:
            return status
        # The session's own status says only that its server went before it did.
        if not os.path.exists(os.environ["VELORA_DISPLAY_RESULT"]):
            print("FAILED: the run in the session did not pass (status %d)" % status, flush=True)
            return 1
    print("passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
