"""The client's main script when no user or script is named: the engine calls
Init with the text of the start option "-init:" once it has started, and
ShutDown when it closes. A user's own main script is "<user name>.py" of
this folder ("-user:NAME"), or the one "-script:NAME" names.
"""
import sys

initText = ""


def Init(text):
    global initText
    initText = text
    sys.stderr.write("Client: Init(%r)\n" % text)


def ShutDown():
    sys.stderr.write("Client: ShutDown()\n")
