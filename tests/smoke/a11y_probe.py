#!/usr/bin/python3
"""Reads kiwa3's windows as a screen reader does, over the accessibility bus, or saves a shot.

  a11y_probe.py tree              one line per object of interest: the main window, the grid and
                                  its current cell, the memo pane (role and name of each)
  a11y_probe.py listen SECONDS    prints "ready", then one line per focus event, for SECONDS
  a11y_probe.py shot FILE         saves the X screen ($DISPLAY) as a PNG file
"""
import ctypes
import struct
import sys
import zlib


def out(line):
    print(line, flush=True)


def describe(obj):
    name = obj.name or ""
    return "%s | %s" % (obj.getRoleName(), name.replace("\n", "\\n"))


def kiwa3_application(pyatspi):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name and "kiwa3" in app.name:
            return app
    return None


def walk(obj, depth=0):
    yield obj
    if depth > 12:
        return
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def tree():
    import pyatspi
    app = kiwa3_application(pyatspi)
    if app is None:
        out("no application")
        return 1
    out("application | " + app.name)
    for obj in walk(app):
        role = obj.getRole()
        if role == pyatspi.ROLE_FRAME:
            out("window " + describe(obj))
        elif role == pyatspi.ROLE_TABLE:
            out("grid " + describe(obj))
            # The current cell is the focused one among the cells.
            for i in range(obj.childCount):
                cell = obj.getChildAtIndex(i)
                if cell is not None and cell.getState().contains(pyatspi.STATE_FOCUSED):
                    out("current cell " + describe(cell))
        elif obj.name == "メモ":
            states = obj.getState()
            out("memo " + describe(obj) + (" | enabled" if states.contains(
                pyatspi.STATE_ENABLED) else " | disabled"))
    return 0


def listen(seconds):
    import pyatspi
    from gi.repository import GLib

    def on_event(event):
        if event.type.startswith("object:state-changed:focused") and event.detail1 != 1:
            return
        try:
            out("event %s | %s" % (event.type, describe(event.source)))
        except Exception as error:  # the object may be gone already
            out("event %s | gone %s" % (event.type, error))

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused")
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    GLib.idle_add(lambda: out("ready") or False)
    pyatspi.Registry.start()
    return 0


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def shot(path):
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        out("no display")
        return 1
    width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
    image = x11.XGetImage(display, x11.XDefaultRootWindow(display), 0, 0, width, height,
                          0xFFFFFFFF, 2).contents  # ZPixmap
    if image.bits_per_pixel != 32:
        out("unsupported depth %d" % image.bits_per_pixel)
        return 1
    raw = ctypes.string_at(image.data, image.bytes_per_line * height)
    rows = bytearray()
    for y in range(height):
        line = raw[y * image.bytes_per_line:y * image.bytes_per_line + width * 4]
        rows.append(0)
        pixels = bytearray(width * 3)
        pixels[0::3] = line[2::4]  # BGRX to RGB
        pixels[1::3] = line[1::4]
        pixels[2::3] = line[0::4]
        rows += pixels

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" +
                   chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                   chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
    out("shot %dx%d" % (width, height))
    return 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "tree":
        return tree()
    if len(argv) >= 3 and argv[1] == "listen":
        return listen(float(argv[2]))
    if len(argv) >= 3 and argv[1] == "shot":
        return shot(argv[2])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
