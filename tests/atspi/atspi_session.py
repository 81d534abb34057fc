"""What a screen reader hears from both programs on a real AT-SPI bus.

Run inside a private session bus (dbus-run-session, see run.sh): starts its own X server (Xvfb),
the accessibility bus through the session bus, then each program on a scratch copy of the sample
test, drives it by keys (xdotool) and listens to the events a screen reader reacts to: focus,
names and descriptions, checked states. Each step waits for the events it expects, in order, and
fails with the whole transcript when they don't come. The transcript is also written to
atspi-transcript.txt in the current folder.

Usage: atspi_session.py OTSENKA OTSENKA_EDITOR SAMPLE_FOLDER
OTSENKA_ATSPI_DISPLAY=N takes display :N instead of a free one chosen by the server;
OTSENKA_ATSPI_KEEP=1 keeps the session's files (the programs' output) for a look.
Exits 77 (skipped) with the reason when a piece of the session can't start.
"""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

SKIPPED = 77
START_TIMEOUT = 30  # a program's window, the X server, the bus: slow machines under load
STEP_TIMEOUT = 20


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def read_questions(path):
    """The topic and the questions of the sample's text form: (text, answers, right index)."""
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if not line.startswith("#")]
    topic, blocks, block = lines[0], [], []
    for line in lines[1:] + [""]:
        if line.strip():
            block.append(line)
        elif block:
            blocks.append(block)
            block = []
    questions = []
    for block in blocks:
        answers = [line for line in block if line[:2] in ("* ", "- ")]
        text = " ".join(line for line in block if line not in answers)
        right = [line.startswith("*") for line in answers].index(True)
        questions.append((text, [line[2:] for line in answers], right))
    return topic, questions


# What the transcript holds of an event; "kind" is what a screen reader does with it.
class Heard:
    def __init__(self, kind, role, name, text="", context=""):
        self.kind, self.role, self.name, self.text, self.context = kind, role, name, text, context

    def __str__(self):
        line = f"{self.kind:<11} {self.role} '{self.name}'"
        if self.text:
            line += f" | {self.text}"
        if self.context:
            line += f"   [in {self.context}]"
        return line


def safe(call, default=""):
    try:
        return call()
    except GLib.Error:
        return default


class Expect:
    """One event a step waits for: its kind, and the name (a string, or a regex) and text."""

    def __init__(self, kind, name=None, text=None, role=None, context=None):
        self.kind, self.name, self.text, self.role, self.context = kind, name, text, role, context

    @staticmethod
    def fits(want, value):
        if want is None:
            return True
        if isinstance(want, re.Pattern):
            return want.fullmatch(value) is not None
        return want == value

    def __call__(self, heard):
        return (heard.kind == self.kind and self.fits(self.name, heard.name)
                and self.fits(self.text, heard.text) and self.fits(self.role, heard.role)
                and self.fits(self.context, heard.context))

    def __str__(self):
        parts = [self.kind] + [f"{k}={v!r}" for k, v in
                               (("role", self.role), ("name", self.name), ("text", self.text),
                                ("context", self.context)) if v is not None]
        return " ".join(parts)


def focus(name, **kw):
    return Expect("FOCUS", name, **kw)


def checked(name, **kw):
    return Expect("CHECKED", name, **kw)


def unchecked(name, **kw):
    return Expect("UNCHECKED", name, **kw)


def said(name, text, **kw):
    """An announcement on the control `name`: its description changed, and a notification shown
    with the words, which is what Orca says (Qt 6.4 has no announcement event)."""
    return [Expect("DESCRIPTION", name, text, **kw), Expect("NOTICE", text)]


def renamed(name, **kw):
    return Expect("NAME", name, **kw)


class Session:
    def __init__(self, scratch):
        self.scratch = scratch
        self.children = []
        self.heard = []  # what the program listened to has said, in order
        self.pid = None  # the program listened to
        self.transcript = []
        self.start_x()
        self.start_bus()

    # --- the X server and the accessibility bus -------------------------------------------------

    def start_x(self):
        if not shutil.which("Xvfb"):
            raise Skip("Xvfb is missing (Debian package xvfb)")
        fixed = os.environ.get("OTSENKA_ATSPI_DISPLAY")
        read_end, write_end = os.pipe()
        args = ["Xvfb", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"]
        args = args[:1] + ([f":{fixed}"] if fixed else []) + args[1:] + [
            "-displayfd", str(write_end)]
        log = open(os.path.join(self.scratch, "xvfb.log"), "wb")
        server = subprocess.Popen(args, pass_fds=(write_end,), stdout=log, stderr=log)
        self.children.append(server)
        os.close(write_end)
        # The server writes its display number once it accepts clients.
        number = b""
        deadline = time.monotonic() + START_TIMEOUT
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                if server.poll() is not None:
                    break
                ready, _, _ = select.select([pipe], [], [], 0.5)
                if ready:
                    chunk = pipe.read(16)
                    if not chunk:
                        break
                    number += chunk
        if not number.endswith(b"\n"):
            raise Skip("Xvfb did not start: " + open(log.name, errors="replace").read()[-500:])
        os.environ["DISPLAY"] = ":" + number.decode().strip()

    def start_bus(self):
        try:
            bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        except GLib.Error as e:
            raise Skip("no session bus (run under dbus-run-session): " + e.message)
        runtime = os.path.join(self.scratch, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        # The bus launcher is started by the session bus on the first call: with this display.
        env = {"DISPLAY": os.environ["DISPLAY"], "XDG_RUNTIME_DIR": runtime}
        bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "UpdateActivationEnvironment", GLib.Variant("(a{ss})", (env,)), None,
                      Gio.DBusCallFlags.NONE, START_TIMEOUT * 1000, None)
        try:
            reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                  None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE,
                                  START_TIMEOUT * 1000, None)
        except GLib.Error as e:
            raise Skip("the accessibility bus did not start (at-spi2-core): " + e.message)
        os.environ["AT_SPI_BUS_ADDRESS"] = reply.unpack()[0]
        Atspi.init()
        self.listener = Atspi.EventListener.new(self.on_event)
        for kind in ("object:state-changed:focused", "object:state-changed:checked",
                     "object:state-changed:showing",
                     "object:property-change:accessible-name",
                     "object:property-change:accessible-description", "object:announcement",
                     "window:activate"):
            self.listener.register(kind)
        # Each registration is a call the registry has answered: the programs, started after,
        # learn of the listener from it and send these events.

    def close(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()

    # --- events ---------------------------------------------------------------------------------

    def on_event(self, event):
        source = event.source
        if self.pid is None or safe(source.get_process_id, -1) != self.pid:
            return
        role = safe(source.get_role_name)
        name = safe(source.get_name)
        kind = event.type
        if kind == "object:state-changed:focused":
            if event.detail1:
                self.record(Heard("FOCUS", role, name, safe(source.get_description),
                                  self.context(source)))
        elif kind == "object:state-changed:checked":
            self.record(Heard("CHECKED" if event.detail1 else "UNCHECKED", role, name))
        elif kind == "object:property-change:accessible-name":
            self.record(Heard("NAME", role, name), once=True)
        elif kind == "object:property-change:accessible-description":
            # Emptied before each announcement, so the same words change it again: one change,
            # read (as a reader does) once the event is handled.
            text = safe(source.get_description)
            if text:
                self.record(Heard("DESCRIPTION", role, name, text), once=True)
        elif kind == "object:state-changed:showing":
            if event.detail1 and role == "notification":
                self.record(Heard("NOTICE", role, name))
        elif kind == "object:announcement":
            self.record(Heard("ANNOUNCE", role, name, str(event.any_data or "")))
        elif kind == "window:activate":
            self.record(Heard("WINDOW", role, name))

    @staticmethod
    def context(source):
        """The nearest named pane or list around a focused object, as a reader says it."""
        parent = safe(source.get_parent, None)
        for _ in range(8):
            if parent is None:
                return ""
            role = safe(parent.get_role_name)
            if role in ("panel", "list", "menu bar", "dialog", "alert") and safe(parent.get_name):
                return f"{role} '{parent.get_name()}'"
            parent = safe(parent.get_parent, None)
        return ""

    def record(self, heard, once=False):
        if once and self.heard and str(self.heard[-1]) == str(heard):
            return
        self.heard.append(heard)
        self.transcript.append("    " + str(heard))

    def wait_until(self, done, timeout):
        context = GLib.MainContext.default()
        deadline = time.monotonic() + timeout
        waker = GLib.timeout_add(50, lambda: True)
        try:
            while not done():
                if time.monotonic() > deadline:
                    return False
                context.iteration(True)
            return True
        finally:
            GLib.source_remove(waker)

    # --- programs and keys ----------------------------------------------------------------------

    def start(self, title, program, folder, arguments=()):
        self.transcript.append(f"== {title}")
        home = os.path.join(self.scratch, "home-" + os.path.basename(folder))
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config",
                   XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
                   QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LC_ALL="C.UTF-8")
        # Qt 6.4 given the bus's address this way does not register on it: it finds the bus
        # through the session bus, as under a desktop.
        env.pop("AT_SPI_BUS_ADDRESS", None)
        log = open(os.path.join(self.scratch, os.path.basename(folder) + ".log"), "wb")
        process = subprocess.Popen([program, *arguments], cwd=folder, env=env, stdout=log,
                                   stderr=subprocess.STDOUT)
        self.children.append(process)
        self.pid = process.pid
        self.process = process
        # No window manager: the window is given the keyboard as one would give it.
        window = self.xdotool("search", "--sync", "--onlyvisible", "--pid", str(process.pid))
        self.xdotool("windowfocus", "--sync", window.split()[0])
        return process

    def stop(self):
        process = self.process
        process.terminate()
        process.wait(START_TIMEOUT)
        self.pid = None

    def xdotool(self, *args):
        try:
            done = subprocess.run(["xdotool", *args], capture_output=True, text=True,
                                  timeout=START_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure(f"xdotool {' '.join(args)}: no answer in {START_TIMEOUT} s")
        if done.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def step(self, keys, *expected, forbid=()):
        """Presses `keys` (xdotool names; "type:TEXT" types TEXT) and waits for `expected` in
        order among the events that follow; none of them may match anything in `forbid`."""
        expected = [e for want in expected for e in (want if isinstance(want, list) else [want])]
        mark = len(self.heard)
        if keys:
            self.transcript.append(">>> " + " ".join(keys))
        for key in keys or ():
            if key.startswith("type:"):
                self.xdotool("type", "--delay", "20", key[5:])
            else:
                self.xdotool("key", key)
        found = []

        def matched():
            found.clear()
            position = mark
            for want in expected:
                while position < len(self.heard) and not want(self.heard[position]):
                    position += 1
                if position == len(self.heard):
                    return False
                found.append(position)
                position += 1
            return True

        if not self.wait_until(matched, STEP_TIMEOUT):
            missing = expected[len(found)]
            raise Failure(f"after {' '.join(keys or ['start'])}: no {missing} "
                          f"within {STEP_TIMEOUT} s")
        if forbid:
            self.settle()
        for bad in forbid:
            for heard in self.heard[mark:]:
                if bad(heard):
                    raise Failure(f"after {' '.join(keys)}: heard {heard}, which must not come")
        return self.heard[found[-1]] if found else None

    def settle(self):
        """Returns once the program has sent what its events so far were to make: its answer to
        a call comes after the events it queued before it, and those after the keys' own."""
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and safe(app.get_process_id, -1) == self.pid:
                window = app.get_child_at_index(0)
                for _ in range(2):  # its own queued work, then what that queued
                    safe(lambda: window.get_extents(Atspi.CoordType.SCREEN), None)
                    context = GLib.MainContext.default()
                    while context.pending():
                        context.iteration(False)

    def application_name(self):
        """The name the program's application object has on the bus."""
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and safe(app.get_process_id, -1) == self.pid:
                return safe(app.get_name)
        return None


# --- the cases ----------------------------------------------------------------------------------

HYPHEN = re.compile(r".*\b(-|дефис)\s*\d.*")


def take_test(session, topic, questions, retake, choices, timed):
    """A whole test by keyboard; `choices` the answer index chosen for each question. Returns the
    grade heard."""
    # The start screen: the window named by the topic, its button focused.
    session.step(None, Expect("WINDOW", topic, role="frame"),
                 focus("Начать тестирование", role="push button"))
    assert_app_name(session)
    first_text, first_answers, _ = questions[0]
    pane = f"panel 'Вопрос: {first_text}'"
    # Space starts; the focus goes to the first answer, inside the question's pane.
    session.step(["space"], focus(f"Выбрать: {first_answers[0]}", role="radio button",
                                  context=pane))
    # Down visits every answer in reading order and wraps; nothing is chosen by moving.
    for i in (1, 2, 3, 0):
        session.step(["Down"], focus(f"Выбрать: {first_answers[i]}", context=pane),
                     forbid=[Expect("CHECKED")])
    # Up wraps back the other way.
    session.step(["Up"], focus(f"Выбрать: {first_answers[3]}", context=pane))
    session.step(["Down"], focus(f"Выбрать: {first_answers[0]}", context=pane))
    # Enter on an answer not chosen says how to choose it, and stays.
    session.step(["Return"], said(f"Выбрать: {first_answers[0]}",
                                  "Ответ не выбран. Выберите его пробелом."),
                 forbid=[Expect("FOCUS")])

    last = len(questions) - 1
    for number, ((text, answers, _), choice) in enumerate(zip(questions, choices)):
        pane = f"panel 'Вопрос: {text}'"
        for i in range(1, choice + 1):
            session.step(["Down"], focus(f"Выбрать: {answers[i]}", context=pane))
        session.step(["space"], checked(f"Выбрать: {answers[choice]}"))
        button = "Результат" if number == last else "Далее"
        if timed and number == 0:
            # F2 reads the time left; "Далее" is one Shift+Tab from there.
            session.step(["F2"], focus(re.compile(r"Осталось времени: \d+ мин \d+ с"),
                                       role="label"))
            session.step(["shift+Tab"], focus(button, role="push button"))
        elif number % 2 == 0:
            # "Далее" is one Tab from the chosen answer; Enter on it goes on.
            session.step(["Tab"], focus(button, role="push button"))
        # else Enter on the chosen answer acts as the button.
        if number < last:
            following, next_answers, _ = questions[number + 1]
            counter = [renamed(f"Вопрос {number + 2} из {len(questions)}", role="label")]
            session.step(["Return"], renamed(f"Вопрос: {following}", role="panel"),
                         *(counter if timed else []),
                         focus(f"Выбрать: {next_answers[0]}",
                               context=f"panel 'Вопрос: {following}'"))
        else:
            return finish(session, ["Return"], retake)


def finish(session, keys, retake):
    grade = re.compile(r"Оценка [2-5]")
    if retake:
        # The retake button takes the focus and says the grade as its description.
        # Straight there: a stop on the way (the result pane) would be said before it.
        heard = session.step(keys, focus("Пройти тест повторно", role="push button", text=grade),
                             forbid=[Expect("FOCUS", role="panel")])
        spoken = heard.text
    else:
        # Nothing to press: the result itself takes the focus, named by the grade.
        heard = session.step(keys, focus(grade, role="panel"))
        spoken = heard.name
    for heard in session.heard:
        if HYPHEN.fullmatch(heard.name) or HYPHEN.fullmatch(heard.text):
            raise Failure(f"a hyphen before the grade is read out: {heard}")
    return spoken


def assert_app_name(session):
    name = session.application_name()
    session.transcript.append(f"    APPLICATION '{name}'")
    if name != "Otsenka":
        raise Failure(f"the program's application on the bus is named {name!r}, not 'Otsenka'")


def student_case(session, program, sample, scratch, title, ini, choices, expected_grade):
    folder = os.path.join(scratch, title)
    copy_sample(sample, folder)
    with open(os.path.join(folder, "otsenka.ini"), "w", encoding="utf-8") as f:
        f.write(ini)
    topic, questions = read_questions(os.path.join(sample, "questions.txt"))
    session.start(title, program, folder)
    grade = take_test(session, topic, questions, "retake=true" in ini, choices, "minutes=" in ini)
    if grade != f"Оценка {expected_grade}":
        raise Failure(f"{title}: heard {grade!r}, the grade is {expected_grade}")
    session.stop()


def editor_case(session, program, sample, scratch):
    folder = os.path.join(scratch, "editor")
    copy_sample(sample, folder)
    _, questions = read_questions(os.path.join(sample, "questions.txt"))
    count = len(questions)
    session.start("editor", program, folder, ["."])
    session.step(None, focus(f"Вопрос 1: {questions[0][0]}", role="list item"))
    assert_app_name(session)
    # A new question after the first: its text field, with where it stands.
    session.step(["ctrl+Return"], focus("Текст вопроса", role="text"),
                 said("Текст вопроса", f"Вопрос 2 из {count + 1}"))
    # F7: the findings, focused at their first item; Down reads the second.
    first = session.step(["F7"], focus(re.compile("Вопрос 2: .+"), role="list item",
                                       context="list 'Замечания проверки'"))
    session.step(["Down"], focus(re.compile("Вопрос 2: .+"), role="list item",
                                 context="list 'Замечания проверки'"))
    session.step(["Up"], focus(first.name, role="list item"))
    # Enter on the finding "empty text" goes to the question's text.
    session.step(["Return"], focus("Текст вопроса", role="text"))
    session.step(["type:Two plus two?", "Tab"], focus("Ответ 1", role="text"))
    session.step(["type:3", "Tab"], focus("Ответ 2", role="text"))
    session.step(["type:4", "Tab", "Tab", "Tab"], focus("Правильный ответ 1", role="radio button"))
    # Arrows only move: the right answer is not changed on the way.
    session.step(["Down"], focus("Правильный ответ 2", role="radio button"),
                 forbid=[Expect("CHECKED"), Expect("UNCHECKED")])
    # Space makes it the right one; its field says so.
    session.step(["space"], checked("Правильный ответ 2"), renamed("Ответ 2, правильный"))
    # Tab lands on the checked choice.
    session.step(["shift+Tab"], focus("Ответ 4", role="text"))
    session.step(["Tab"], focus("Правильный ответ 2", role="radio button"))
    # Ctrl+Z is said, and undone; Ctrl+Y too.
    session.step(["ctrl+z"], unchecked("Правильный ответ 2"),
                 said("Правильный ответ 2", re.compile("Отменено: .+")))
    session.step(["ctrl+y"], checked("Правильный ответ 2"),
                 said("Правильный ответ 2", re.compile("Повторено: .+")))
    # Ctrl+1 from the choice moves the right answer deliberately.
    session.step(["ctrl+1"], checked("Правильный ответ 1"), renamed("Ответ 1, правильный"),
                 said("Правильный ответ 2", "Правильный ответ: 1"))
    # From the answer's field too.
    session.step(["shift+Tab"], focus("Ответ 4", role="text"))
    session.step(["ctrl+2"], checked("Правильный ответ 2"), renamed("Ответ 2, правильный"),
                 said("Ответ 4", "Правильный ответ: 2"))
    # The question is complete now: F7 reads its one finding.
    session.step(["F7"], focus("Ошибок не найдено.", role="list item",
                               context="list 'Замечания проверки'"))
    # F10 opens the menu bar at its first menu.
    session.step(["F10"], focus("Файл", role="menu item"),
                 forbid=[Expect("FOCUS", role="list item")])
    # Escape closes the menu, a second one leaves the menu bar, back where the teacher was.
    session.step(["Escape"], focus("Файл", role="menu item"))
    session.step(["Escape"], focus("Ошибок не найдено.", role="list item"))
    session.stop()


def copy_sample(sample, folder):
    os.makedirs(folder)
    for name in ("test_name.cds", "test_all.cds", "test.dat", "RegMidasDll.bat"):
        shutil.copy(os.path.join(sample, name), folder)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    otsenka, editor, sample = (os.path.abspath(a) for a in sys.argv[1:])
    _, questions = read_questions(os.path.join(sample, "questions.txt"))
    rights = [right for _, _, right in questions]
    scratch = tempfile.mkdtemp(prefix="otsenka-atspi-")
    session = None
    try:
        session = Session(scratch)
        # Ten of twelve right: a 4, with no retake button.
        four = [(r + 1) % 4 if i in (0, 5) else r for i, r in enumerate(rights)]
        student_case(session, otsenka, sample, scratch, "retake-off",
                     "[results]\nretake=false\n", four, 4)
        # All right, with the retake button, and the counter and time read out with F2.
        student_case(session, otsenka, sample, scratch, "retake-on",
                     "[results]\nretake=true\n[questions]\ncounter=true\n[time]\nminutes=30\n",
                     rights, 5)
        editor_case(session, editor, sample, scratch)
    except Skip as e:
        print("SKIP: " + str(e))
        return SKIPPED
    except Failure as e:
        print("\n".join(session.transcript if session else []))
        print("FAIL: " + str(e))
        return 1
    finally:
        if session:
            session.close()
            with open("atspi-transcript.txt", "w", encoding="utf-8") as f:
                f.write("\n".join(session.transcript) + "\n")
        if os.environ.get("OTSENKA_ATSPI_KEEP"):
            print("The session's files (the programs' output among them) are kept in " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    print("\n".join(session.transcript))
    print("All three sessions heard as expected.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
