#!/usr/bin/env python3
"""The built kora's Calibrate Parameter on a desktop (Xvfb with openbox, driven with xdotool), with
each kind of input, connected and ready to acquire: every box the dialog shows comes in front of it,
has the keyboard and is answered, and closing the dialog shows none (no port of another input is
opened):
  - WITS over TCP: a silent sender (no reading), then a steady one (equal readings);
  - Modbus TCP: a register that holds one value (equal readings);
  - a serial instrument that is asked and never answers (its time-out);
  - an input that gives no readings ("via dll function call").

usage: desktop_calibration_boxes.py <kora> <wits_sender.py> <modbus_server.py>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesktop import Screen, fail, stop, wait_until  # noqa: E402
from session import Program, serial_line  # noqa: E402
from desktop_wizard_box import Boxes, stacking  # noqa: E402

CALIBRATION = "Parameter Calibration"


class Input(Program):
    """The program on its own settings: the [Protocol] lines given, Depth and Torque as its
    parameters (each with the lines given), a second a sample, Time Out 2."""

    def __init__(self, screen, work, kora, protocol, parameter_lines="", sampling="1.15740740740741E-05"):
        os.makedirs(work)
        parameters = "".join("[Parameter%d]\nname=%s\nunits=m\nmin=0\nmax=3000\n%s" % (i, name, parameter_lines)
                             for i, name in ((1, "Depth"), (2, "Torque")))
        super().__init__(screen, work, kora,
                         settings="[General]\nSamplingRate=%s\nTheTimeOut=2\n[Protocol]\n%sPortNumber=1\nDelimiter=,\n"
                                  "[Parameters]\nNumberOfParameters=2\n%s" % (sampling, protocol, parameters))


class Steady:
    """The WITS sender over TCP: silent until told a depth, then that depth four times a second."""

    def __init__(self, script):
        self.proc = subprocess.Popen([sys.executable, script, "--listen", "0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "READY":
            fail("the WITS sender did not start")
        self.port = int(line[1])
        self.depth = None
        self.running = True
        threading.Thread(target=self._drain, daemon=True).start()
        threading.Thread(target=self._send, daemon=True).start()

    def _drain(self):
        for _ in self.proc.stdout:
            pass

    def _send(self):
        while self.running:
            if self.depth is not None:
                try:
                    self.proc.stdin.write("record 0108%.2f 01105\n" % self.depth)
                    self.proc.stdin.flush()
                except (BrokenPipeError, ValueError):
                    return
            time.sleep(0.25)


def connect(p):
    p.until("the main window did not come up", p.main, 60)
    p.menu("alt+d", "c")
    p.until("no graph window after Connect", p.title_bar)


def open_calibration(p, boxes):
    boxes.mark()
    p.menu("alt+t", "c")
    return boxes.expect("the calibration dialog", title=CALIBRATION)


def until_box(p, boxes, keys, what, title=CALIBRATION, seconds=60):
    """Presses the keys (a reference's button) until the box comes: a press while the reference
    before is still sampled is refused, as the dialog refuses it."""
    boxes.mark()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        p.s.focus(re.escape(CALIBRATION))
        p.s.xdo("key", keys)
        if wait_until(lambda: boxes._new(title, boxes.before), 2):
            return boxes.expect(what, title=title, tallest=False)
    p.fail("no box: " + what)


def close_without_a_box(p, boxes, dialog):
    boxes.answer(dialog, "the calibration dialog", "Escape")
    if wait_until(lambda: boxes._new("KORA|" + CALIBRATION + ".*", boxes.before), 3):
        p.fail("closing the calibration dialog showed a box")
    print("ok: the calibration dialog closed without a box")


def end(p):
    p.proc.terminate()
    try:
        p.proc.wait(30)
    except subprocess.TimeoutExpired:
        p.proc.kill()


def main():
    if len(sys.argv) != 4:
        fail("usage: desktop_calibration_boxes.py <kora> <wits_sender.py> <modbus_server.py>")
    kora, wits, modbus = (os.path.abspath(a) for a in sys.argv[1:4])
    work = tempfile.mkdtemp(prefix="kora-calibration-")
    procs = []
    ok = False
    try:
        with Screen(wm=True) as screen:
            # WITS over TCP; the serial port of the settings is a device no one may open.
            sender = Steady(wits)
            procs.append(sender.proc)
            p = Input(screen, os.path.join(work, "wits"), kora,
                      "SerialData=WITS Level 0\nWitsTransport=1\nWitsHost=127.0.0.1\nWitsPort=%d\n[SerialDevices]\n"
                      "COM1=/nonexistent/kora-ttyS0\n[Protocol]\n" % sender.port, "WitsItem=0108\n")
            procs.append(p.proc)
            boxes = Boxes(p, screen)
            connect(p)
            dialog = open_calibration(p, boxes)
            box = until_box(p, boxes, "alt+1", "WITS over TCP: no reading came")
            boxes.answer(box, "no reading", "Return")
            sender.depth = 1700
            p.s.focus(re.escape(CALIBRATION))
            p.s.xdo("key", "alt+1")
            box = until_box(p, boxes, "alt+2", "WITS over TCP: equal readings")
            boxes.answer(box, "equal readings", "Return")
            close_without_a_box(p, boxes, dialog)
            end(p)

            # Modbus TCP: the register holds one value.
            plc = subprocess.Popen([sys.executable, modbus, "--tcp", "--set", "HR:5=1500"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
            procs.append(plc)
            port = None
            for line in plc.stdout:
                if line.startswith("PORT"):
                    port = int(line.split()[1])
                if line.startswith("READY"):
                    break
            if not port:
                fail("the Modbus server gave no port")
            threading.Thread(target=lambda: [None for _ in plc.stdout], daemon=True).start()
            p = Input(screen, os.path.join(work, "modbus"), kora,
                      "SerialData=Modbus TCP\nModbusHost=127.0.0.1\nModbusPort=%d\nModbusUnitId=1\n" % port,
                      "CommandString=HR 5 int16\n", sampling="2.31481481481481E-06")
            procs.append(p.proc)
            boxes = Boxes(p, screen)
            connect(p)
            dialog = open_calibration(p, boxes)
            p.s.xdo("key", "alt+1")
            box = until_box(p, boxes, "alt+2", "Modbus TCP: equal readings")
            boxes.answer(box, "equal readings", "Return")
            close_without_a_box(p, boxes, dialog)
            end(p)

            # A serial instrument asked for its values that never answers: its port is a pty.
            device = serial_line(os.path.join(work, "serial-line"), procs)
            p = Input(screen, os.path.join(work, "serial"), kora,
                      "SerialData=sent when requested\nTerminator=\\r\\n\n[SerialDevices]\nCOM1=%s\n[Protocol]\n" % device,
                      "CommandString=D?\\r\n")
            procs.append(p.proc)
            boxes = Boxes(p, screen)
            connect(p)
            dialog = open_calibration(p, boxes)
            box = until_box(p, boxes, "alt+1", "a serial instrument that does not answer: its time-out", title="Time Out Error")
            boxes.answer(box, "time-out", "Return")
            close_without_a_box(p, boxes, dialog)
            end(p)

            # An input that gives no readings.
            p = Input(screen, os.path.join(work, "dll"), kora, "SerialData=via dll function call\n")
            procs.append(p.proc)
            boxes = Boxes(p, screen)
            connect(p)
            dialog = open_calibration(p, boxes)
            box = until_box(p, boxes, "alt+1", "an input without readings")
            boxes.answer(box, "an input without readings", "Return")
            close_without_a_box(p, boxes, dialog)
            end(p)
            sender.running = False
            print("ok: every box of the calibration came in front of it and was answered, with each input")
        ok = True
    finally:
        stop(procs)
        if ok:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("the run's files are kept in " + work)


if __name__ == "__main__":
    main()
