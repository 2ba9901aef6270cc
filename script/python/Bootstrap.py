"""Start-up of the game's scripts.

The engine runs this file's top level when its interpreter starts, then
Init(1) on a dedicated server and Init(0) elsewhere, and Free() before the
interpreter ends. Init makes the resource group "Scripts", from which the
engine loads its main script ("<script name>.py" of this folder).
"""
import sys

import rsc

SCRIPT_GROUP = "Scripts"
SCRIPT_FOLDER = "$0\\Bin\\python"


def Init(isServer):
    rsc.CreateGroup(SCRIPT_GROUP)
    # With the extensions kept, Server.py becomes the resource "Server:py".
    rsc.ImportDirectory(SCRIPT_GROUP, SCRIPT_FOLDER, rsc.ENABLE_EXTENSIONS)
    sys.stderr.write("Bootstrap: Init(%d), %d scripts in the group %s\n"
                     % (isServer, len(rsc.GetFileNames(SCRIPT_GROUP)), SCRIPT_GROUP))


def Free():
    rsc.DestroyGroup(SCRIPT_GROUP)
    sys.stderr.write("Bootstrap: Free()\n")
