# A GTK 3 window with one text field that has the keyboard focus; the field's text is written
# to PATH at every change (whole, by a rename, so a reader never sees half of it). PATH is
# created empty once the window is on screen.
#   python3 gtk_entry.py PATH TITLE
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

path, title = sys.argv[1], sys.argv[2]


def write(text):
    with open(path + ".new", "w") as f:
        f.write(text)
    os.replace(path + ".new", path)


window = Gtk.Window(title=title)
window.set_default_size(300, 60)
window.move(0, 0)
entry = Gtk.Entry()
window.add(entry)
entry.connect("changed", lambda field: write(field.get_text()))
window.connect("map-event", lambda *_: write(""))
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()
Gtk.main()
