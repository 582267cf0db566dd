"""A desktop of its own for a test: an Xvfb screen, a window manager on it when asked, the X
server's window list, xdotool's keys and clicks, and the screen's pixels.

Shared by the desktop tests (tests/desktop/) and the installed program's test (tests/install/).
"""
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from a11y_watch import SessionBus, end_process  # noqa: E402


def fail(msg):
    print("FAIL: " + msg, flush=True)
    sys.exit(1)


# The status of a test that cannot run here: CTest reports it as not run (SKIP_RETURN_CODE).
SKIPPED = 77


def skip(why):
    """Ends a test that cannot run on this machine, saying why: reported as not run, never as passed."""
    print("SKIPPED: " + why, flush=True)
    sys.exit(SKIPPED)


def wait_until(cond, seconds):
    """cond() until it gives something true, for at most `seconds`; its last answer."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        got = cond()
        if got:
            return got
        time.sleep(0.1)
    return cond()


def stop(procs):
    """Ends the processes the test started, the last started first: asked, then killed after ten
    seconds."""
    for p in reversed(procs):
        end_process(p)


def _unquote(text):
    """A string as xprop quotes it."""
    return re.sub(r"\\(.)", r"\1", text)


class Screen:
    """An Xvfb of its own, 1280x800 unless `size` (width, height) says otherwise, on the display
    number it picks; with wm=True, openbox runs on it, so windows are framed, maximised, stacked
    and focused as on a user's desktop. With resizable=True the server is Xvnc, whose screen
    changes size as a monitor's does (set_size); Xvfb's cannot. With a11y=True the desktop has a
    session bus of its own (`bus`), over which the programs on it can be read as a screen reader
    reads them (a11y_watch.py)."""

    def __init__(self, wm=False, size=(1280, 800), resizable=False, a11y=False):
        self.wm = wm
        self.a11y = a11y
        self.bus = None
        self.resizable = resizable
        self.width, self.height = size
        self.wm_proc = None
        self.proc = None

    def __enter__(self):
        r, w = os.pipe()
        if self.resizable:
            if not shutil.which("Xvnc"):
                fail("Xvnc is not installed (scripts/setup.sh installs it)")
            argv = ["Xvnc", "-displayfd", str(w), "-geometry", "%dx%d" % (self.width, self.height), "-depth", "24", "-SecurityTypes", "None",
                    "-rfbport", "-1", "-nolisten", "tcp", "-noreset"]
        else:
            argv = ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp",
                    "-noreset"]
        self.proc = subprocess.Popen(
            # -noreset: an X server resets as its last client leaves, and refuses connections
            # meanwhile; a desktop's server never does while its session lasts.
            argv, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r, "rb") as f:
            number = f.readline().strip()
        if not number:
            fail("Xvfb did not start")
        self.display = ":" + number.decode()
        self.env = dict(os.environ, DISPLAY=self.display)
        if self.wm:
            if not shutil.which("openbox"):
                fail("openbox is not installed (scripts/setup.sh installs it)")
            self.wm_proc = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # The manager is there once it names its check window on the root.
            if not wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(["xprop", "-root"]), 30):
                fail("openbox did not start")
        if self.a11y:
            self.bus = SessionBus().start()
            if not self.bus.address:
                fail("no session bus for the accessibility bridge: " + self.bus.why)
        return self

    def __exit__(self, *exc):
        stop([self.proc, self.wm_proc])
        if self.bus is not None:
            self.bus.stop()

    def keyboard(self, layout):
        """Sets the keyboard's layout ("ru": the keys give Russian letters, as a Russian keyboard's do)."""
        if subprocess.run(["setxkbmap", "-layout", layout], env=self.env, capture_output=True).returncode != 0:
            fail("setxkbmap could not set the layout " + layout)

    def run(self, argv):
        return subprocess.run(argv, env=self.env, capture_output=True).stdout.decode("utf-8", "replace")

    def titles(self):
        """The X server's window tree: ids, titles and classes."""
        return self.run(["xwininfo", "-root", "-tree"])

    def windows(self, pattern):
        """The ids of the windows whose whole title matches `pattern` (a regular expression)."""
        ids = []
        for line in self.titles().splitlines():
            m = re.match(r'\s*(0x[0-9a-f]+) "(.*)": \(', line)
            if m and re.fullmatch(pattern, m.group(2)):
                ids.append(m.group(1))
        return ids

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True, stdout=subprocess.DEVNULL)

    def focus(self, pattern, seconds=30):
        """Focuses the shown window whose title matches `pattern`, by the id the X server lists for
        it (xdotool matches titles by bytes); a window just mapped is looked for again."""
        def attempt():
            for wid in self.windows(pattern):
                if subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0 or \
                   subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0:
                    return wid
            return None
        wid = wait_until(attempt, seconds)
        if not wid:
            fail("no window titled " + pattern + ":\n" + self.titles())
        return wid

    def clients(self):
        """The windows the window manager manages (no menus, no tool tips), bottom to top: a list of
        (id, title, class, process id)."""
        out = self.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])
        got = []
        for wid in re.findall(r"0x[0-9a-f]+", out):
            props = self.run(["xprop", "-id", wid, "_NET_WM_NAME", "WM_CLASS", "_NET_WM_PID"])
            title = re.search(r'^_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$', props, re.M)
            cls = re.search(r'^WM_CLASS\(STRING\) = "([^"]*)"', props, re.M)
            pid = re.search(r"^_NET_WM_PID\(CARDINAL\) = (\d+)", props, re.M)
            got.append((wid, _unquote(title.group(1)) if title else "", cls.group(1) if cls else "", int(pid.group(1)) if pid else 0))
        return got

    def box_text(self, wid, seconds=5):
        """The text of a message box as a user copies it: a click on its text, Ctrl+A and Ctrl+C
        (the style lets a box's text be selected), read back from the clipboard. None when the
        window shows no text that can be copied so."""
        x, y, w, h = self.geometry(wid)
        pic = self.grab(x, y, w, h)

        def ink(c):
            return c[0] + c[1] + c[2] < 250

        rows = [r for r in range(pic.height) if any(ink(pic.pixel(c, r)) for c in range(pic.width))]
        bands = []
        for r in rows:
            if bands and r - bands[-1][-1] <= 6:
                bands[-1].append(r)
            else:
                bands.append([r])
        if len(bands) < 2:
            return None
        # The buttons' words are the last band; the ink furthest right above them is the text's
        # (its longest line), whatever the icon at the left shows.
        at = max(((c, r) for band in bands[:-1] for r in band for c in range(pic.width) if ink(pic.pixel(c, r))),
                 key=lambda p: p[0])
        marker = "nothing copied %d %f" % (os.getpid(), time.monotonic())
        # The marker is served once, or until another program takes the clipboard.
        subprocess.run(["xclip", "-selection", "clipboard", "-i", "-l", "1"], input=marker.encode(), env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + at[0]), str(y + at[1]), "click", "1", "key", "ctrl+a", "ctrl+c"],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The program has handled the keys once it answers a ping sent after them (X keeps the
        # order; Qt hands a key on to its window a step after it answers a ping read with it,
        # hence two).
        ping(self.display, int(wid, 16), seconds)
        ping(self.display, int(wid, 16), seconds)
        try:
            got = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env, capture_output=True,
                                 timeout=seconds).stdout.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            return None
        return got if got and got != marker else None

    def geometry(self, wid):
        """(x, y, width, height) of a window on the screen, its frame left out."""
        out = self.run(["xwininfo", "-id", wid])
        g = {}
        for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"), ("w", "Width"), ("h", "Height")):
            m = re.search(r"^\s*%s:\s*(-?\d+)" % name, out, re.M)
            if not m:
                fail("no geometry of window %s:\n%s" % (wid, out))
            g[key] = int(m.group(1))
        return g["x"], g["y"], g["w"], g["h"]

    def set_size(self, width, height):
        """The screen takes a new size, as when a monitor is changed or a panel PC's resolution set
        (a resizable screen only)."""
        if subprocess.run(["xrandr", "-s", "%dx%d" % (width, height)], env=self.env, capture_output=True).returncode != 0:
            fail("the screen could not be set to %dx%d" % (width, height))
        self.width, self.height = width, height

    def maximise(self, wid, on=True):
        """Asks the window manager to maximise (or restore) a window, as its title bar's button does."""
        _send_wm_state(self.display, int(wid, 16), on)

    def grab(self, x=0, y=0, width=None, height=None):
        """The screen's pixels in a rectangle (the whole screen when no size is given)."""
        return Picture(self.display, x, y, self.width - x if width is None else width, self.height - y if height is None else height)


# ------------------------------------------------------------------ the X server through libX11

class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


_x11 = None


def _lib():
    global _x11
    if _x11 is None:
        _x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        _x11.XOpenDisplay.restype = ctypes.c_void_p
        _x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        _x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _x11.XDefaultRootWindow.restype = ctypes.c_ulong
        _x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        _x11.XGetImage.restype = ctypes.POINTER(_XImage)
        _x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        _x11.XFree.argtypes = [ctypes.c_void_p]
        _x11.XInternAtom.restype = ctypes.c_ulong
        _x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        _x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                    ctypes.POINTER(_XEvent)]
        _x11.XFlush.argtypes = [ctypes.c_void_p]
        _x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        _x11.XPending.argtypes = [ctypes.c_void_p]
        _x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        _x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        _x11.XSetErrorHandler.restype = ctypes.c_void_p
        _x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        # A window that went meanwhile is no reason to end the test: X errors are let pass.
        _x11.error_handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        _x11.XSetErrorHandler(ctypes.cast(_x11.error_handler, ctypes.c_void_p))
    return _x11


def _open(display, must=True):
    x = _lib()
    dpy = x.XOpenDisplay(display.encode())
    if not dpy and must:
        fail("cannot open the display " + display)
    return x, dpy


def ping(display, window, seconds):
    """Asks a window's program whether its event loop runs, as a window manager does
    (_NET_WM_PING): the seconds its answer took, or None when none came within `seconds` (or the
    display is gone). A program whose window thread waits on something else answers late or never."""
    x, dpy = _open(display, must=False)
    if not dpy:
        return None
    try:
        root = x.XDefaultRootWindow(dpy)
        protocols = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        net_ping = x.XInternAtom(dpy, b"_NET_WM_PING", 0)
        # The answer goes to the root window, to those who listen to its changes (Qt's) or its
        # children's (the form other programs use).
        x.XSelectInput(dpy, root, (1 << 17) | (1 << 19))
        stamp = int(time.monotonic() * 1000) & 0x7FFFFFFF
        ev = _XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.send_event = 1
        ev.xclient.window = window
        ev.xclient.message_type = protocols
        ev.xclient.format = 32
        ev.xclient.data[0] = net_ping
        ev.xclient.data[1] = stamp
        ev.xclient.data[2] = window
        began = time.monotonic()
        x.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
        x.XFlush(dpy)
        fd = x.XConnectionNumber(dpy)
        got = _XEvent()
        while True:
            while x.XPending(dpy):
                x.XNextEvent(dpy, ctypes.byref(got))
                c = got.xclient
                if c.type == 33 and c.message_type == protocols and c.data[0] == net_ping and c.data[1] == stamp:
                    return time.monotonic() - began
            left = began + seconds - time.monotonic()
            if left <= 0:
                return None
            select.select([fd], [], [], min(left, 0.1))
    finally:
        x.XCloseDisplay(dpy)


def _send_wm_state(display, window, on):
    x, dpy = _open(display)
    try:
        ev = _XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.send_event = 1
        ev.xclient.window = window
        ev.xclient.message_type = x.XInternAtom(dpy, b"_NET_WM_STATE", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = 1 if on else 0  # _NET_WM_STATE_ADD or _REMOVE
        ev.xclient.data[1] = x.XInternAtom(dpy, b"_NET_WM_STATE_MAXIMIZED_VERT", 0)
        ev.xclient.data[2] = x.XInternAtom(dpy, b"_NET_WM_STATE_MAXIMIZED_HORZ", 0)
        ev.xclient.data[3] = 1  # from an application
        # SubstructureRedirectMask | SubstructureNotifyMask, to the root, where the manager listens.
        x.XSendEvent(dpy, x.XDefaultRootWindow(dpy), 0, (1 << 20) | (1 << 19), ctypes.byref(ev))
        x.XFlush(dpy)
    finally:
        x.XCloseDisplay(dpy)


class Picture:
    """A rectangle of the screen as it is shown: pixel(x, y) gives (r, g, b), x and y counted from
    the rectangle's top left corner."""

    def __init__(self, display, x, y, width, height):
        lib, dpy = _open(display)
        try:
            img = lib.XGetImage(dpy, lib.XDefaultRootWindow(dpy), x, y, width, height, 0xFFFFFFFF, 2)  # ZPixmap
            if not img:
                fail("the screen could not be read at %d,%d %dx%d" % (x, y, width, height))
            im = img.contents
            if im.bits_per_pixel != 32:
                fail("a screen of %d bits per pixel" % im.bits_per_pixel)
            self.width, self.height, self.stride = im.width, im.height, im.bytes_per_line
            self.data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            lib.XFree(im.data)
            lib.XFree(img)
        finally:
            lib.XCloseDisplay(dpy)

    def pixel(self, x, y):
        i = y * self.stride + x * 4
        b, g, r = self.data[i], self.data[i + 1], self.data[i + 2]
        return r, g, b

    def count(self, test, box=None):
        """How many pixels in box (x0, y0, x1, y1; all when None) pass test((r, g, b))."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        n = 0
        for y in range(max(0, y0), min(self.height, y1)):
            row = y * self.stride
            for x in range(max(0, x0), min(self.width, x1)):
                i = row + x * 4
                if test((self.data[i + 2], self.data[i + 1], self.data[i])):
                    n += 1
        return n

    def save_png(self, path):
        """A picture file of the rectangle, for a person to look at when a test fails."""
        rows = b"".join(b"\x00" + bytes(c for i in range(y * self.stride, y * self.stride + self.width * 4, 4)
                                          for c in (self.data[i + 2], self.data[i + 1], self.data[i]))
                        for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
