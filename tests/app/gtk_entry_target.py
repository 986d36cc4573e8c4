#!/usr/bin/env python3
# A GTK window with one text entry, for the hot key's desktop test: answers
# over standard input (one command a line, one answer line each) with what
# the entry got. "state" answers "text=<the entry's text> popup=<context
# menus opened> overwrite=<overwrite toggles>"; "clear" empties the entry.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

title = sys.argv[1] if len(sys.argv) > 1 else "gtk-entry-target"
popups = 0
overwrites = 0

window = Gtk.Window(title=title)
window.set_default_size(400, 80)
entry = Gtk.Entry()
window.add(entry)


def on_popup(*_):
    global popups
    popups += 1


def on_overwrite(*_):
    global overwrites
    overwrites += 1


entry.connect("populate-popup", on_popup)
entry.connect("toggle-overwrite", on_overwrite)
window.connect("destroy", Gtk.main_quit)


def answer(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def on_command(channel, condition):
    global popups, overwrites
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    command = line.strip()
    if command == "state":
        answer("text=%s popup=%d overwrite=%d" % (entry.get_text(), popups, overwrites))
    elif command == "clear":
        entry.set_text("")
        popups = 0
        overwrites = 0
        answer("ok")
    else:
        answer("unknown")
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_command)
window.show_all()
entry.grab_focus()


def ready():
    answer("ready")
    return False


GLib.idle_add(ready)
Gtk.main()
