"""The dedicated server's main script: the engine calls Init with the text of
the start option "-init:" once it has started, and ShutDown when it closes.
"""
import sys

initText = ""


def Init(text):
    global initText
    initText = text
    sys.stderr.write("Server: Init(%r)\n" % text)


def ShutDown():
    sys.stderr.write("Server: ShutDown()\n")
