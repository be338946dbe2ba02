#!/usr/bin/env python3
"""Reads a program's AT-SPI tree as a screen reader does, on the accessibility bus of the session.

    atspi_tree.py PID            one line per object: depth, role, name, its text if it has one,
                                 its description, and "focused" when it has the focus
    atspi_tree.py --enable       says on the session bus that a screen reader runs, as Orca does
    atspi_tree.py --disable      says that none runs any more
    atspi_tree.py --focus PID ROLE NAME
                                 puts the focus on the first object of that role and name, as a
                                 reader's browse mode does before Enter follows a link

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


# The roles' names as this script prints them, where libatspi's own changed between versions:
# 2.56 calls a push button "button".
RENAMED_ROLES = {int(Atspi.Role.PUSH_BUTTON): "push button"}


def role_name(obj):
    return RENAMED_ROLES.get(int(obj.get_role())) or obj.get_role_name()


def one_line(text):
    return " ".join(text.split())


def dump(obj, depth, out, seen):
    if obj is None or len(seen) >= MAX_OBJECTS:
        return
    seen.append(obj)
    try:
        role = role_name(obj)
        name = obj.get_name() or ""
        description = obj.get_description() or ""
        focused = obj.get_state_set().contains(Atspi.StateType.FOCUSED)
    except GLib.Error:
        return
    text = ""
    try:
        # Through the interface's own functions: libatspi 2.56's Accessible has a get_text() of
        # its own, with no range, which hides the Text interface's one on the object.
        if obj.get_text_iface() is not None:
            text = Atspi.Text.get_text(obj, 0, Atspi.Text.get_character_count(obj))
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


def find(obj, role, name, seen):
    if obj is None or len(seen) >= MAX_OBJECTS:
        return None
    seen.append(obj)
    try:
        if role_name(obj) == role and (obj.get_name() or "") == name:
            return obj
        count = obj.get_child_count()
    except GLib.Error:
        return None
    for i in range(count):
        try:
            found = find(obj.get_child_at_index(i), role, name, seen)
        except GLib.Error:
            continue
        if found is not None:
            return found
    return None


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def focus(pid, role, name):
    target = find(application(pid), role, name, [])
    if target is None:
        print("no %s named %s" % (role, name), file=sys.stderr)
        return 1
    # Qt's bridge offers the focus as an action; the component's own call is the other way in.
    action = target.get_action_iface()
    if action is not None:
        for i in range(action.get_n_actions()):
            if action.get_action_name(i) == "SetFocus":
                return 0 if action.do_action(i) else 1
    component = target.get_component_iface()
    return 0 if component is not None and component.grab_focus() else 1


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--focus":
        return focus(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    if sys.argv[1:] in (["--enable"], ["--disable"]):
        set_screen_reader(sys.argv[1] == "--enable")
        return 0
    out = []
    dump(application(int(sys.argv[1])), 0, out, [])
    print("\n".join(out))
    return 0 if out else 1


if __name__ == "__main__":
    sys.exit(main())
