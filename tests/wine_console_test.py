"""The Windows build in a console: wine turns a pseudo-terminal into one.

Usage: wine_console_test.py COMMAND... (the wine command line that runs runavg.exe)

Types into the console as a person would and reads what it shows: letters as
soon as a line is entered, Ctrl-Z at the start of a line as the end of input,
the closing PAUSE that waits for one key, a file dropped on the program,
which starts it with the file's path as its one argument, and a message whose
system text is in Russian.
"""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import termios
import time
import unittest

COMMAND = sys.argv[1:]
PROMPT = "Press any key to continue"
ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


class Console:
    def __init__(self, arguments=(), environment=None):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            if environment:
                os.environ.update(environment)
            # Ctrl-Z must reach wine's console rather than stop the process.
            attributes = termios.tcgetattr(0)
            attributes[3] &= ~termios.ISIG
            termios.tcsetattr(0, termios.TCSANOW, attributes)
            os.execvp(COMMAND[0], COMMAND + list(arguments))
        self.raw = b""
        self.wait_for_the_console()

    def wait_for_the_console(self, seconds=30):
        """Until wine's console has taken the terminal over: keys typed before
        it has would meet the terminal's own line editing."""
        deadline = time.monotonic() + seconds
        while termios.tcgetattr(self.master)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise TimeoutError("wine's console never switched the terminal")
            time.sleep(0.01)

    def screen(self):
        """What the console shows, without cursor controls and carriage returns."""
        return ESCAPES.sub(b"", self.raw).replace(b"\r", b"").decode("latin-1")

    def type(self, keys):
        os.write(self.master, keys)

    def show_until(self, wanted, seconds=30):
        deadline = time.monotonic() + seconds
        while wanted not in self.screen() and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    break
                if not data:
                    break
                self.raw += data
        return self.screen()

    def running(self):
        return os.waitpid(self.pid, os.WNOHANG)[0] == 0

    def exit_status(self, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.pid = 0
                return os.waitstatus_to_exitcode(status)
            self.show_until("\0", 0.1)
        return None

    def close(self):
        if self.pid:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.master)


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.console = Console()
        self.addCleanup(self.console.close)

    def test_letters_as_lines_are_entered_then_pause_for_a_key(self):
        console = self.console
        console.type(b"10 20\r")
        self.assertTrue(console.show_until("10 20\nA").endswith("A"), console.screen())
        console.type(b"5 -1\r")
        shown = console.show_until(PROMPT)
        self.assertIn("5 -1\nBB" + PROMPT, shown)
        time.sleep(0.5)
        self.assertTrue(console.running(), "the pause waits for a key")
        console.type(b"x")
        self.assertEqual(console.exit_status(), 0)

    def test_ctrl_z_at_the_start_of_a_line_ends_the_input(self):
        console = self.console
        console.type(b"3 4\r")
        console.show_until("3 4\nA")
        console.type(b"\x1a\r")
        shown = console.show_until(PROMPT)
        self.assertIn("A^Z\nrunavg: input ended before the terminator -1\n" + PROMPT, shown)
        console.type(b" ")
        self.assertEqual(console.exit_status(), 1)


class DroppedFileTest(unittest.TestCase):
    def test_a_dropped_file_is_judged_and_the_window_waits(self):
        with tempfile.NamedTemporaryFile("wb", suffix=" numbers.txt", delete=False) as numbers:
            numbers.write(b"10\r\n20\r\n5\r\n-1\r\n")
        self.addCleanup(os.remove, numbers.name)
        # Explorer passes the full path, in quotes when it holds a space.
        console = Console(["Z:" + numbers.name.replace("/", "\\")])
        self.addCleanup(console.close)
        shown = console.show_until(PROMPT)
        self.assertIn("ABB" + PROMPT, shown)
        time.sleep(0.5)
        self.assertTrue(console.running(), "the window waits for a key")
        console.type(b"x")
        self.assertEqual(console.exit_status(), 0)


class MessageTest(unittest.TestCase):
    # Wine takes the language of its system texts from the locale, and shows
    # a console in the terminal's character set.
    RUSSIAN = {"LC_ALL": "ru_RU.UTF-8", "LANG": "ru_RU.UTF-8"}

    def test_the_reason_in_another_language_shows_as_its_characters(self):
        if "ru_RU.utf8" not in subprocess.run(["locale", "-a"], capture_output=True,
                                               text=True).stdout.split():
            self.skipTest("the locale ru_RU.UTF-8 is not there (.ci/windows makes it)")
        missing = "Z:\\runavg-no-such-folder\\numbers.txt"
        # A redirected standard error gets the message's UTF-8 as it is.
        redirected = subprocess.run(COMMAND + [missing], env=dict(os.environ, **self.RUSSIAN),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, timeout=60)
        message = redirected.stderr.decode("utf-8").rstrip("\r\n")
        self.assertTrue(message.startswith("runavg: cannot open " + missing + ": "), message)
        self.assertRegex(message, "[\u0400-\u04ff]", "the system's text is not in Russian")
        console = Console([missing], self.RUSSIAN)
        self.addCleanup(console.close)
        console.show_until(message.encode("utf-8").decode("latin-1"))
        shown = ESCAPES.sub(b"", console.raw).replace(b"\r", b"").decode("utf-8", "replace")
        self.assertIn(message + "\n", shown)
        console.type(b"x")
        self.assertEqual(console.exit_status(), 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
