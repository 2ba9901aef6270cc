"""The dedicated server's main script: the engine calls Init with the text of
the start option "-init:" once it has started, and ShutDown when it closes.
Init runs the game's rules in this module (their entry points are this
script's), lets them make the match's records, then opens the game port and,
when "WWWPort" is set, the administration server.
"""
import sys

import Bootstrap
import Net

initText = ""


def Init(text):
    global initText
    initText = text
    sys.stderr.write("Server: Init(%r)\n" % text)
    if Bootstrap.RunRules(globals()):
        SetUpGame()
    Net.StartServer()
    Net.StartWebserver()


def ShutDown():
    sys.stderr.write("Server: ShutDown()\n")
