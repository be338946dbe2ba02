#!/usr/bin/env python3
"""Reads a program's AT-SPI tree as a screen reader does, on the accessibility bus of the session.

    atspi_tree.py PID            one line per object: depth, role, name, its text if it has one,
                                 its description, and "focused" when it has the focus
    atspi_tree.py --enable       says on the session bus that a screen reader runs, as Orca does
    atspi_tree.py --disable      says that none runs any more

The tree is read through libatspi (gir1.2-atspi-2.0), the library that Orca reads it with.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# A page's tree is deep but not wide; this only stops a runaway walk.
MAX_OBJECTS = 5000


def set_screen_reader(running):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for name in ("IsEnabled", "ScreenReaderEnabled"):
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", name, GLib.Variant("b", running))),
                      None, Gio.DBusCallFlags.NONE, 5000, None)


def one_line(text):
    return " ".join(text.split())


def dump(obj, depth, out, seen):
    if obj is None or len(seen) >= MAX_OBJECTS:
        return
    seen.append(obj)
    try:
        role = obj.get_role_name()
        name = obj.get_name() or ""
        description = obj.get_description() or ""
        focused = obj.get_state_set().contains(Atspi.StateType.FOCUSED)
    except GLib.Error:
        return
    text = ""
    try:
        iface = obj.get_text_iface()
        if iface is not None:
            text = iface.get_text(0, iface.get_character_count())
    except GLib.Error:
        pass
    out.append("%d\t%s\t%s\t%s\t%s\t%s" % (depth, role, one_line(name), one_line(text or ""),
                                          one_line(description), "focused" if focused else ""))
    try:
        count = obj.get_child_count()
    except GLib.Error:
        return
    for i in range(count):
        try:
            child = obj.get_child_at_index(i)
        except GLib.Error:
            continue
        dump(child, depth + 1, out, seen)


def main():
    if sys.argv[1:] in (["--enable"], ["--disable"]):
        set_screen_reader(sys.argv[1] == "--enable")
        return 0
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except GLib.Error:
            continue
        dump(app, 0, out, [])
    print("\n".join(out))
    return 0 if out else 1


if __name__ == "__main__":
    sys.exit(main())
