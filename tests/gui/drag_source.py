"""A small window of another program that files can be dragged from, as from a file manager.
Usage: drag_source.py TITLE PATH... (runs until killed)."""

import sys
from pathlib import Path

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

title, paths = sys.argv[1], sys.argv[2:]
uris = [Path(path).resolve().as_uri() for path in paths]

window = Gtk.Window(title=title)
window.set_default_size(240, 160)
window.move(40, 80)
window.set_keep_above(True)
source = Gtk.EventBox()
source.add(Gtk.Label(label="Dateien"))
source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
source.drag_source_add_uri_targets()
source.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))
window.add(source)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
