"""The client's main script when no user or script is named: the engine calls
Init with the text of the start option "-init:" once it has started, and
ShutDown when it closes. A user's own main script is "<user name>.py" of
this folder ("-user:NAME"), or the one "-script:NAME" names. Init runs the
game's rules in this module, so that their entry points are this script's,
loads the game's controls (the controller list and a controller for each
name in it), shows the sample layout of the user interface and lets the
toggle "console" open the console's input line. Without a text, or with
"sample" ("-init:sample"), it sets up the sample scene: a few copies of the
content's model "hut" and its skinned character "walker" on the content's
"ground" on the sample map (hill.hmap) under a sunlight, seen by the camera,
with rows of crates before them (the crate's copies are instanced or, the
front row, pooled when the configuration switches those on) and small sheds
far off, which are drawn as impostors. With the text "console"
("-init:console") the client starts at the console instead of the menu,
without the scene.
"""
import os
import sys

import Bootstrap
import BrellInput
import DI
import MsgSys
import console
import o2ds
import sgp

# The layout of the client's first windows (a resource of "XMLTemplates").
SAMPLE_LAYOUT = "Sample.xml"
# The controller list; each name in it has its file Controller_<name>.xml
# beside it.
CONTROLLER_LIST = "$0\\Bin\\Config\\alltest.map"
CONTROLLER_LIST_NAME = "alltest.map"
CONSOLE_INPUT = "consoleInputParent"

# The sample scene, the client's default start: the middle of hill.hmap
# (64 x 64 samples), the model copies around it and the camera looking at
# them.
SAMPLE_INITS = ("", "sample")
SAMPLE_CENTRE = (32.0, 32.0)
SAMPLE_MODEL = "hut"
SAMPLE_PLACES = ((0.0, 30.0, 0.0), (-12.0, 40.0, 0.6), (12.0, 45.0, -0.4), (-4.0, 60.0, 0.9))
SAMPLE_EYE_HEIGHT = 6.0
SAMPLE_PITCH = 0.12
# The skinned character of the content, in its rest pose, behind the crates
# and turned towards the camera: offset, turn about y.
SAMPLE_CHARACTER = "walker"
SAMPLE_CHARACTER_PLACE = (-6.5, 27.0, 3.1416)
# The ground under the huts, a flat square the huts cast their shadows onto
# (no game plug-in draws the terrain here): its middle, from the centre.
SAMPLE_GROUND = "ground"
SAMPLE_GROUND_AT = (0.0, 45.0)
# The props: crates in rows (distances ahead) across the view, the nearest
# row flagged for the static mesh pool, and sheds far enough to be small on
# the screen but nearer than where they begin to fade out.
SAMPLE_CRATE = "crate"
SAMPLE_CRATE_ROWS = (16.0, 19.0, 22.0, 25.0)
SAMPLE_CRATE_XS = (-6.0, -4.0, -2.0, 0.0, 2.0, 4.0, 6.0)
SAMPLE_SHED = "shed"
SAMPLE_SHED_PLACES = ((-30.0, 74.0, 0.3), (-18.0, 86.0, 1.1), (20.0, 80.0, 2.0), (32.0, 72.0, 0.7),
                      (-38.0, 84.0, 2.6), (10.0, 88.0, 1.6))
USE_MESH_POOL = 0x40  # the record flag that asks for the static mesh pool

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


def SetRecord(prop, datatype, change):
    """Locks the property's record, lets change fill it and unlocks it."""
    item = DI.newDataItem(datatype)
    buffer = MsgSys.Lock(prop, "", item)
    change(item)
    MsgSys.Unlock(buffer, item)


def SetupSampleScene():
    folders = [MsgSys.GetFolderID(path) for path in
               ("\\scenegraph\\Data\\Texture", "\\scenegraph\\Data\\Mesh", "\\scenegraph\\Data\\Effect")]
    for index, folder in enumerate(folders):
        if folder:
            sgp.SetDataFolder(index, folder)
    graph = MsgSys.GetFolderID("\\SceneGraph")
    scene = MsgSys.GetFolderID("\\scenegraph\\scene") or (graph and MsgSys.CreateFolder(graph, "scene"))
    mesh = MsgSys.GetPropertyID(folders[1], SAMPLE_MODEL) if folders[1] else 0
    if not scene or not mesh or not graph:
        sys.stderr.write("Client: no sample scene (scene %d, mesh %d)\n" % (scene, mesh))
        return
    camera = MsgSys.GetPropertyID(graph, "The_cam") or MsgSys.CreateProperty(graph, "The_cam", DI.T_CAMERA, 1)
    x, z = SAMPLE_CENTRE
    sgp.InitCamera(x, z)

    def Aim(item):
        item.Rotation.set((SAMPLE_PITCH, 0.0, 0.0, 2.0))
        item.Position.y = sgp.HeightAt(x, z) + SAMPLE_EYE_HEIGHT
        item.Mode = 4  # placed by this script: no camera hook
    SetRecord(camera, DI.T_CAMERA, Aim)

    light = MsgSys.CreateProperty(scene, "sun", DI.T_LIGHT, 1)

    def Sun(item):
        item.Type = 3
        item.Diffuse = 0xFFFFFFFF
        item.Ambient = 0xFF606060
        # Along the renderer's own sun, which the stencil shadows follow.
        item.Direction.set((0.7, -1.0, 1.0))
        item.Enable = 1
    SetRecord(light, DI.T_LIGHT, Sun)

    def PlaceCopy(name, model, dx, dz, turn, collision, flags=0):
        prop = MsgSys.CreateProperty(scene, name, DI.T_SGP3DOBJECT, 1)

        def Place(item):
            item.MeshID = model
            item.Scale.set((1.0, 1.0, 1.0))
            item.Rotation.set((0.0, turn, 0.0, 2.0))
            item.Position.set((x + dx, sgp.HeightAt(x + dx, z + dz), z + dz))
            item.CollisionType = collision
            item.flags = flags
        SetRecord(prop, DI.T_SGP3DOBJECT, Place)

    ground = MsgSys.GetPropertyID(folders[1], SAMPLE_GROUND)
    if ground:
        dx, dz = SAMPLE_GROUND_AT
        # Flag 0x2, no collision: it stands in for the terrain's own.
        PlaceCopy(SAMPLE_GROUND, ground, dx, dz, 0.0, 0, 0x2)
    for number, (dx, dz, turn) in enumerate(SAMPLE_PLACES):
        PlaceCopy("%s%d" % (SAMPLE_MODEL, number), mesh, dx, dz, turn, 4)
    crate = MsgSys.GetPropertyID(folders[1], SAMPLE_CRATE)
    shed = MsgSys.GetPropertyID(folders[1], SAMPLE_SHED)
    props = 0
    if crate:
        for row, dz in enumerate(SAMPLE_CRATE_ROWS):
            for column, dx in enumerate(SAMPLE_CRATE_XS):
                PlaceCopy("%s%d_%d" % (SAMPLE_CRATE, row, column), crate, dx, dz, 0.4 * (row + column), 0,
                          USE_MESH_POOL if row == 0 else 0)
                props += 1
    if shed:
        for number, (dx, dz, turn) in enumerate(SAMPLE_SHED_PLACES):
            PlaceCopy("%s%d" % (SAMPLE_SHED, number), shed, dx, dz, turn, 4)
            props += 1
    sys.stderr.write("Client: sample scene of %d %s and %d props\n" % (len(SAMPLE_PLACES), SAMPLE_MODEL, props))
    character = MsgSys.GetPropertyID(folders[1], SAMPLE_CHARACTER)
    if character:
        dx, dz, turn = SAMPLE_CHARACTER_PLACE
        PlaceCopy(SAMPLE_CHARACTER, character, dx, dz, turn, 4)
        sys.stderr.write("Client: sample character %s\n" % SAMPLE_CHARACTER)
    else:
        sys.stderr.write("Client: no character %s\n" % SAMPLE_CHARACTER)


def OnToggle(name, activated):
    if name == "console" and activated:
        o2ds.Show2DWindow(CONSOLE_INPUT, "true")


def Init(text):
    global initText
    initText = text
    sys.stderr.write("Client: Init(%r)\n" % text)
    Bootstrap.RunRules(globals())
    LoadControls()
    if text in SAMPLE_INITS:
        SetupSampleScene()
    o2ds.LoadOverlay(SAMPLE_LAYOUT)
    console.RegisterWindowListener("consoleInputTS")
    o2ds.SetToggleCallback(OnToggle)
    if text == "console":
        o2ds.Show2DWindow("mainmenu", "false")
        o2ds.Show2DWindow(CONSOLE_INPUT, "true")


def ShutDown():
    sys.stderr.write("Client: ShutDown()\n")
