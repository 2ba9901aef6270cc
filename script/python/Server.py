"""The dedicated server's main script: the engine calls Init with the text of
the start option "-init:" once it has started, and ShutDown when it closes.
Init runs the game's rules in this module (their entry points are this
script's) and lets them make the match's records.
"""
import sys

import Bootstrap

initText = ""


def Init(text):
    global initText
    initText = text
    sys.stderr.write("Server: Init(%r)\n" % text)
    if Bootstrap.RunRules(globals()):
        SetUpGame()


def ShutDown():
    sys.stderr.write("Server: ShutDown()\n")
