"""The client's main script when no user or script is named: the engine calls
Init with the text of the start option "-init:" once it has started, and
ShutDown when it closes. A user's own main script is "<user name>.py" of
this folder ("-user:NAME"), or the one "-script:NAME" names. Init runs the
game's rules in this module, so that their entry points are this script's,
loads the game's controls (the controller list and a controller for each
name in it), shows the sample layout of the user interface and lets the
toggle "console" open the console's input line. With the text "console"
("-init:console") the client starts at the console instead of the menu.
"""
import os
import sys

import Bootstrap
import BrellInput
import console
import o2ds

# The layout of the client's first windows (a resource of "XMLTemplates").
SAMPLE_LAYOUT = "Sample.xml"
# The controller list; each name in it has its file Controller_<name>.xml
# beside it.
CONTROLLER_LIST = "$0\\Bin\\Config\\alltest.map"
CONTROLLER_LIST_NAME = "alltest.map"
CONSOLE_INPUT = "consoleInputParent"

initText = ""
controllers = {}


def ControllerNames(path):
    """The names of a controller list: the lines after the first line that
    starts with "*" up to one that starts with "#", each up to its comma."""
    names = []
    try:
        with open(path, encoding="utf-8", errors="replace") as lines:
            listed = False
            for line in lines:
                if line.startswith("#"):
                    break
                if line.startswith("*"):
                    listed = True
                    continue
                name = line.split(",")[0].strip()
                if listed and name and name not in names:
                    names.append(name)
    except OSError as error:
        sys.stderr.write("Client: no controller list (%s)\n" % error)
    return names


def LoadControls():
    if not BrellInput.LoadMapping(CONTROLLER_LIST):
        sys.stderr.write("Client: the controller list %s could not be read\n" % CONTROLLER_LIST)
        return
    # The script folder comes first in sys.path: "$0\\Bin\\python".
    folder = os.path.join(os.path.dirname(sys.path[0]), "Config")
    controllers.clear()
    for name in ControllerNames(os.path.join(folder, CONTROLLER_LIST_NAME)):
        try:
            controllers[name] = BrellInput.CreateController(name)
        except ValueError as error:
            sys.stderr.write("Client: %s\n" % error)
    sys.stderr.write("Client: controllers %s\n" % ", ".join(controllers))


def OnToggle(name, activated):
    if name == "console" and activated:
        o2ds.Show2DWindow(CONSOLE_INPUT, "true")


def Init(text):
    global initText
    initText = text
    sys.stderr.write("Client: Init(%r)\n" % text)
    Bootstrap.RunRules(globals())
    LoadControls()
    o2ds.LoadOverlay(SAMPLE_LAYOUT)
    console.RegisterWindowListener("consoleInputTS")
    o2ds.SetToggleCallback(OnToggle)
    if text == "console":
        o2ds.Show2DWindow("mainmenu", "false")
        o2ds.Show2DWindow(CONSOLE_INPUT, "true")


def ShutDown():
    sys.stderr.write("Client: ShutDown()\n")
