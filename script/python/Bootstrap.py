"""Start-up of the game's scripts.

The engine runs this file's top level when its interpreter starts, then
Init(1) on a dedicated server and Init(0) elsewhere, and Free() before the
interpreter ends. Init makes the resource group "Scripts", from which the
engine loads its main script ("<script name>.py" of this folder) and the main
scripts their rules ("Rules.py" of the content's "Scripts"), the group
"XMLTemplates" with the content's object definitions (its "ObjectDataBase"
folder), which the scene hands to the object database, and the sound
descriptions ("soundinfos" of "Sound\\Templates"), then the group "Sound" of
the sound files they play, which the sound service binds to them as they
arrive ("poll_succeeded.wav" becomes "poll_succeeded"), the groups "Effects"
and "Textures" of the content's effects and textures, which the scene makes
device effects and textures of ("d__m.fx" becomes the effect "d__m"), the
group "Meshes" of its models, which the scene loads into mesh records
("hut.x" becomes "hut"; the skinned models' levels of detail, "LOD", come
first, so that a model's load finds them), the group "Animations" of the
skinned characters' animations, which the scene hands to the animation
manager ("walk.gr2" becomes "walk"), and the groups of the 2D surfaces:
"FontDefs" (tile definitions) and "Fonts" (descriptions, "pal1.fnt" becomes
"pal1:fnt", which the scene loads as the surface "pal1"), and the user
interface's layouts in "XMLTemplates" too, which the main script loads by name
("Sample.xml"), and the models' frame animations ("FA_hut.xml", read for
every placed copy of the model "hut"), also in "XMLTemplates" but outside
the object definitions' folder.
The definitions come first: a texture's material type is read from them when
it is registered; the sound descriptions come before their files.
"""
import sys

import rsc

SCRIPT_GROUP = "Scripts"
SCRIPT_FOLDER = "$0\\Bin\\python"
# The game's rules, which the main scripts run ("Rules.py" is "Rules:py").
RULES_FOLDER = "$0\\Content\\Scripts"
RULES_RESOURCE = "Rules:py"
# Content groups: group name, folder, import flags (0: names without their
# extensions). Surfaces read their pictures and tile definitions when their
# descriptions arrive, so "Fonts" comes last.
CONTENT_GROUPS = (("XMLTemplates", "$0\\Content\\ObjectDataBase", rsc.ENABLE_EXTENSIONS),
                  ("XMLTemplates", "$0\\Content\\Sound\\Templates", rsc.ENABLE_EXTENSIONS),
                  ("Sound", "$0\\Content\\Sound", 0),
                  ("Effects", "$0\\Content\\Effects", 0), ("Textures", "$0\\Content\\Textures", 0),
                  ("Meshes", "$0\\Content\\Models\\LOD", 0), ("Meshes", "$0\\Content\\Models", 0),
                  ("Animations", "$0\\Content\\Animations", 0),
                  ("FontDefs", "$0\\Content\\FontDefs", 0),
                  ("XMLTemplates", "$0\\Content\\Layouts", rsc.ENABLE_EXTENSIONS),
                  ("XMLTemplates", "$0\\Content\\FrameAnimations", rsc.ENABLE_EXTENSIONS),
                  ("Fonts", "$0\\Content\\Fonts", rsc.ENABLE_EXTENSIONS))


def ContentGroupNames():
    """Each content group once, in the order of its first folder."""
    names = []
    for group, _folder, _flags in CONTENT_GROUPS:
        if group not in names:
            names.append(group)
    return names


def Init(isServer):
    rsc.CreateGroup(SCRIPT_GROUP)
    # With the extensions kept, Server.py becomes the resource "Server:py".
    rsc.ImportDirectory(SCRIPT_GROUP, SCRIPT_FOLDER, rsc.ENABLE_EXTENSIONS)
    rsc.ImportDirectory(SCRIPT_GROUP, RULES_FOLDER, rsc.ENABLE_EXTENSIONS)
    for group in ContentGroupNames():
        rsc.CreateGroup(group)
    for group, folder, flags in CONTENT_GROUPS:
        rsc.ImportDirectory(group, folder, flags)
    sys.stderr.write("Bootstrap: Init(%d), %d scripts in the group %s\n"
                     % (isServer, len(rsc.GetFileNames(SCRIPT_GROUP)), SCRIPT_GROUP))


def RunRules(namespace):
    """Runs the game's rules in a main script's namespace, so that their
    entry points are the main script's; False when there are none."""
    source = rsc.LoadScriptResource(SCRIPT_GROUP, RULES_RESOURCE)
    if source is None:
        sys.stderr.write("Bootstrap: no rules (%s of %s)\n" % (RULES_RESOURCE, SCRIPT_GROUP))
        return False
    exec(compile(source, "Rules.py", "exec"), namespace)
    return True


def Free():
    for group in ContentGroupNames():
        rsc.DestroyGroup(group)
    rsc.DestroyGroup(SCRIPT_GROUP)
    sys.stderr.write("Bootstrap: Free()\n")
