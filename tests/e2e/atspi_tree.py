#!/usr/bin/python3
"""Reads a running program as a screen reader does, over AT-SPI (pyatspi), for the real-window
tests. The program is found by its accessible application name on the desktop.

  atspi_tree.py table APP      every showing object: role<TAB>name<TAB>states (sorted states)
  atspi_tree.py focused APP    role<TAB>name of the object that has the keyboard focus
  atspi_tree.py listen APP     prints the program's name changes, alerts and state changes as
                               they come (event<TAB>role<TAB>name<TAB>detail), until killed
Waits up to 30 s for the program to appear; exit code 2 if it does not.
"""
import sys
import time

import pyatspi

INTERESTING_STATES = {
    pyatspi.STATE_CHECKED: "checked",
    pyatspi.STATE_ENABLED: "enabled",
    pyatspi.STATE_EXPANDABLE: "expandable",
    pyatspi.STATE_EXPANDED: "expanded",
    pyatspi.STATE_COLLAPSED: "collapsed",
    pyatspi.STATE_FOCUSABLE: "focusable",
    pyatspi.STATE_FOCUSED: "focused",
}


def find_app(name, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    sys.exit(2)


def states(acc):
    got = acc.getState()
    return ",".join(sorted(word for state, word in INTERESTING_STATES.items() if got.contains(state)))


def showing(acc):
    """The showing objects below acc, depth first (reading order of the tree)."""
    for child in acc:
        if child is None or not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        yield child
        yield from showing(child)


def line(acc, *extra):
    return "\t".join([acc.getRoleName(), acc.name.replace("\n", " ")] + list(extra))


def table(app):
    for acc in showing(app):
        print(line(acc, states(acc)))


def focused(app):
    for acc in showing(app):
        if acc.getState().contains(pyatspi.STATE_FOCUSED):
            print(line(acc))
            return
    print("none\t")


def listen(app):
    pid = app.get_process_id()

    def report(event):
        source = event.source
        try:
            if source is None or source.get_process_id() != pid:
                return
            print(line(source, event.type, str(event.detail1)), flush=True)
        except Exception:  # an object gone meanwhile
            pass

    for kind in ("object:property-change:accessible-name", "object:state-changed", "object:announcement",
                 "object:property-change:accessible-value", "object:value-changed"):
        pyatspi.Registry.registerEventListener(report, kind)
    print("listening", flush=True)
    pyatspi.Registry.start()


def main():
    command, name = sys.argv[1], sys.argv[2]
    app = find_app(name)
    {"table": table, "focused": focused, "listen": listen}[command](app)


if __name__ == "__main__":
    main()
