"""The client's main script when no user or script is named: the engine calls
Init with the text of the start option "-init:" once it has started, and
ShutDown when it closes. A user's own main script is "<user name>.py" of
this folder ("-user:NAME"), or the one "-script:NAME" names. Init runs the
game's rules in this module, so that their entry points are this script's,
and shows the sample layout of the user interface.
"""
import sys

import Bootstrap
import o2ds

# The layout of the client's first windows (a resource of "XMLTemplates").
SAMPLE_LAYOUT = "Sample.xml"

initText = ""


def Init(text):
    global initText
    initText = text
    sys.stderr.write("Client: Init(%r)\n" % text)
    Bootstrap.RunRules(globals())
    o2ds.LoadOverlay(SAMPLE_LAYOUT)


def ShutDown():
    sys.stderr.write("Client: ShutDown()\n")
