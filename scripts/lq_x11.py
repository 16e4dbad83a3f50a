#!/usr/bin/python3
"""Small X11 requests the desktop proof needs and xdotool lacks, through libX11 with ctypes
(standard library only). DISPLAY names the server.

  lq_x11.py close WINDOW     ask the window to close, as a window manager's close box does
                             (WM_PROTOCOLS / WM_DELETE_WINDOW client message)
  lq_x11.py mapped WINDOW    exit 0 when the window is viewable, 1 when not
  lq_x11.py geometry WINDOW  print X Y WIDTH HEIGHT of the window on the screen
  lq_x11.py tray             exit 0 when a tray host owns the system tray selection of screen 0
"""

import ctypes
import ctypes.util
import sys

_lib = ctypes.util.find_library("X11") or "libX11.so.6"
X = ctypes.cdll.LoadLibrary(_lib)

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", Window), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XInternAtom.restype = Atom
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
X.XFlush.argtypes = [ctypes.c_void_p]
X.XCloseDisplay.argtypes = [ctypes.c_void_p]
X.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
X.XDefaultRootWindow.restype = Window
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(Window)]

X.XGetSelectionOwner.restype = Window
X.XGetSelectionOwner.argtypes = [ctypes.c_void_p, Atom]

CLIENT_MESSAGE = 33
IS_VIEWABLE = 2


def open_display():
    d = X.XOpenDisplay(None)
    if not d:
        raise SystemExit("cannot open the X display")
    return d


def close(win):
    d = open_display()
    ev = XEvent()
    ev.xclient.type = CLIENT_MESSAGE
    ev.xclient.window = win
    ev.xclient.message_type = X.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = X.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    ev.xclient.data[1] = 0  # CurrentTime
    X.XSendEvent(d, win, 0, 0, ctypes.byref(ev))
    X.XFlush(d)
    X.XCloseDisplay(d)


def attributes(win):
    d = open_display()
    a = XWindowAttributes()
    if not X.XGetWindowAttributes(d, win, ctypes.byref(a)):
        raise SystemExit("no such window: %d" % win)
    x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
    X.XTranslateCoordinates(d, win, X.XDefaultRootWindow(d), 0, 0, ctypes.byref(x), ctypes.byref(y),
                            ctypes.byref(child))
    X.XCloseDisplay(d)
    return a, x.value, y.value


def tray_owned():
    d = open_display()
    owner = X.XGetSelectionOwner(d, X.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0))
    X.XCloseDisplay(d)
    return owner != 0


def main(argv):
    if len(argv) == 2 and argv[1] == "tray":
        return 0 if tray_owned() else 1
    if len(argv) != 3:
        print(__doc__)
        return 2
    win = int(argv[2], 0)
    if argv[1] == "close":
        close(win)
        return 0
    if argv[1] == "mapped":
        a, _x, _y = attributes(win)
        return 0 if a.map_state == IS_VIEWABLE else 1
    if argv[1] == "geometry":
        a, x, y = attributes(win)
        print(x, y, a.width, a.height)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
