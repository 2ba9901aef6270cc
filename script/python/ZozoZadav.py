"""The client's main script when no user or script is named: the engine calls
Init with the text of the start option "-init:" once it has started, and
ShutDown when it closes. A user's own main script is "<user name>.py" of
this folder ("-user:NAME"), or the one "-script:NAME" names. Init runs the
game's rules in this module, so that their entry points are this script's,
loads the game's controls (the controller list and a controller for each
name in it), shows the sample layout of the user interface and lets the
toggle "console" open the console's input line and the toggle "mainmenu"
(F10) show and hide the menu. The menu's buttons join a server of the LAN
("Join LAN game": a search, a list of what answers, a join), open the
console ("Console") and quit the client ("Quit"); in a game they also go
back to it ("Back to the game") and leave it ("Leave the game"). Escape at
the menu goes back to the game, or quits outside one. A server that refuses
a join as not authorised, or a LAN server marked "(password)", is asked for
its password in a small window; Cancel returns to the menu. With
"connect:HOST[:PORT]" ("-init:connect:HOST[:PORT]"; the port defaults to the
configured game port) the client joins that server at once, with the
configuration's "joinpassword" and the sample scene behind. How a join goes,
and why one fails, is shown in the status bar along the bottom (and logged);
after a failure the menu is back. Without a text, or with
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
import socket
import sys
import time

import Bootstrap
import BrellInput
import DI
import MsgSys
import Net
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

# --- Joining a server ---
# The start text that joins a server: "connect:HOST[:PORT]".
JOIN_INIT = "connect:"
# The LAN search gathers answers this long; with exactly one it joins that
# server, with more the player picks one from the list.
SCAN_SECONDS = 2.0
# A server that has not let the client in by then (the login's reply) is
# given up; the client would go on asking it.
JOIN_PATIENCE = 15.0
MENU = "mainmenu"
# The menu's buttons of a game, and the one they stand in for.
IN_GAME_BUTTONS = ("resume", "leave")
OUT_OF_GAME_BUTTONS = ("play",)
BROWSER = "lanbrowser"
SERVER_LIST = "serverlist"
STATUS = "statustext"
# The window that asks for a server's password: why, the password (shown as
# stars), Join and Cancel.
PASSWORD = "passworddlg"
PASSWORD_TEXT = "passwordtext"
PASSWORD_INPUT = "passwordinput"
# A login carries at most this much of a password.
PASSWORD_CHARS = 63
# The disconnect reason of a login that was not authorised.
NOT_AUTHORISED = 6
# While the window is open the server is asked for its information this
# often; one that answered and then stays silent this long is gone.
WATCH_SECONDS = 2.0
GONE_SECONDS = 7.0
# The signal a modal window sends its listeners on Enter.
SIGNAL_RETURN = 1002
# The list's columns: header, width (percent), text flags.
SERVER_COLUMNS = (("Server", 40, 1 | 32), ("Map", 25, 1 | 32), ("Players", 17, 2 | 32), ("Ping", 18, 2 | 32))
# Why a server refused the challenge (its result code), and why it ended a
# connection (the disconnect reason), where the server's string table gives
# no text.
REFUSALS = {1: "this client is connected already", 2: "it runs another version of the game",
            3: "the server is full", 4: "the login failed", 5: "the server has a problem"}
REASONS = {0: "the server shut down", 1: "faulty resources", 2: "kicked for team kills",
           3: "kicked by a vote", 4: "kicked by the administrator", 5: "banned from this server",
           6: "not authorised (wrong password)", 7: "lost the server", 8: "the name is taken",
           9: "bad connection", 10: "ping too high", 11: "no reason given"}

initText = ""
controllers = {}
join = None      # the join under way: the host text, its start, whether logged in
game = None      # the host text of the game the client is in
asking = None    # the server whose password the window asks for, and when it last answered
scan = None      # the start of the LAN search under way
servers = []     # the answers of the last search: (info, ping in ms)
clicks = None    # the listener of the menu's and the browser's windows
startJoin = None  # the server of the start text, joined on the first tick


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


def Status(text):
    """A line for the player: the status bar, and the log."""
    o2ds.Set2DWindowText(STATUS, text)
    sys.stderr.write("Client: %s\n" % text)


def Show(name, show):
    o2ds.Show2DWindow(name, "true" if show else "false")


def ShowMenu(show):
    """Shows the menu with the buttons of a game or those outside one, or
    hides it."""
    if show:
        for name in IN_GAME_BUTTONS:
            Show(name, game is not None)
        for name in OUT_OF_GAME_BUTTONS:
            Show(name, game is None)
    Show(MENU, show)


def Failed(text):
    """A join or a game that ended: the reason shown, the menu back."""
    global join, game
    join = game = None
    ClosePassword()
    Status(text)
    Show(BROWSER, False)
    ShowMenu(True)


def SplitHost(text):
    """(host, port) of "HOST[:PORT]", port 0 when not given; None when the
    text names no host or the port is none of 1 to 65535."""
    host, colon, port = text.strip().partition(":")
    if not host or any(c.isspace() for c in host):
        return None
    if not colon:
        return host, 0
    if not port.isdigit() or not 0 < int(port) < 65536:
        return None
    return host, int(port)


def Join(text, password="", configured=False):
    """Joins the server "HOST[:PORT]" with the password, or with the
    configuration's; a game or a join under way is left first (the client's
    Connect leaves its server before it connects). The password goes to the
    client and is not kept here."""
    global join, game
    if not SplitHost(text):
        Failed("Cannot join %r: give a host and, if need be, a port from 1 to 65535" % text)
        return
    if Net.IsOnline():
        Status("Leaving the game to join %s" % text)
    join = {"host": text, "since": time.monotonic(), "in": False}
    game = None
    Show(BROWSER, False)
    ShowMenu(False)
    Status("Joining %s ..." % text)
    if configured:
        Net.ConnectConfigured(text, 1)
    else:
        Net.Connect(text, 1, password)


def BackToGame():
    ShowMenu(False)
    Status("In the game on %s" % game)


def LeaveGame():
    """Leaves the game (the server hears of it); the menu stays."""
    global game, join
    host, game, join = game, None, None
    Net.Disconnect()
    ShowMenu(True)
    Status("Left the game on %s" % host)


# --- The password window ---

def AddressOf(host):
    """The dotted address of "HOST[:PORT]", as a server's answer names it."""
    name = host.partition(":")[0]
    try:
        return socket.gethostbyname(name)
    except (OSError, UnicodeError):
        return name


def AskPassword(host, why):
    """Opens the window that asks for the password of the server, saying why;
    while it is open the server is watched."""
    global asking
    asking = {"host": host, "address": AddressOf(host), "asked": None, "heard": None}
    Show(BROWSER, False)
    ShowMenu(False)
    o2ds.Set2DWindowText(PASSWORD_INPUT, "")
    o2ds.Set2DWindowText(PASSWORD_TEXT, "%s.\nType its password and press Join." % why)
    Show(PASSWORD, True)
    Status(why)


def ClosePassword():
    global asking
    asking = None
    o2ds.Set2DWindowText(PASSWORD_INPUT, "")
    Show(PASSWORD, False)


def PasswordProblem(password):
    if not password:
        return "The password is empty: type it first"
    if any(ord(c) < 32 or ord(c) == 127 for c in password):
        return "A password holds no control characters: type it again"
    return None


def SubmitPassword():
    """Join: joins again with the typed password (cut to what a login
    carries), or says what is wrong with it."""
    if not asking:
        return
    password = o2ds.Get2DWindowText(PASSWORD_INPUT)
    o2ds.Set2DWindowText(PASSWORD_INPUT, "")
    problem = PasswordProblem(password)
    if problem:
        o2ds.Set2DWindowText(PASSWORD_TEXT, "%s." % problem)
        Status(problem)
        return
    host = asking["host"]
    ClosePassword()
    Join(host, password[:PASSWORD_CHARS])


def CancelPassword():
    if not asking:
        return
    host = asking["host"]
    ClosePassword()
    ShowMenu(True)
    Status("Did not join %s" % host)


def WatchPasswordServer(now):
    """Asks the server of the open window for its information; one that
    answered and then went silent closes the window."""
    if asking["heard"] is not None and now - asking["heard"] >= GONE_SECONDS:
        Failed("%s went away while the client asked for its password" % asking["host"])
        return
    if asking["asked"] is None or now - asking["asked"] >= WATCH_SECONDS:
        asking["asked"] = now
        Net.QueryServer(asking["host"])


def StartScan():
    """Asks the LAN's servers for their information and lists the answers."""
    global scan
    del servers[:]
    o2ds.CXMLGridView(SERVER_LIST).Clear()
    o2ds.Show2DWindow(BROWSER, "true")
    scan = time.monotonic()
    Status("Searching the LAN for servers ...")
    Net.ScanLAN()


def EndScan():
    global scan
    scan = None
    if len(servers) == 1:
        JoinServer(0)
    elif servers:
        Status("%d servers answered: pick one and press Join" % len(servers))
    else:
        Status("No server answered on the LAN")


def JoinServer(index):
    info, _ping = servers[index]
    if info.get("protected"):
        AskPassword(info["ip"], "%s asks for a password" % (info.get("name") or info["ip"]))
    else:
        Join(info["ip"])


def JoinChosen():
    grid = o2ds.CXMLGridView(SERVER_LIST)
    index = grid.GetIndexOfSelectedItem()
    if 0 <= index < grid.GetItemCount():
        JoinServer(grid.GetUserData(index) - 1)
    else:
        Status("Pick a server from the list first")


def CloseBrowser():
    global scan
    scan = None
    Show(BROWSER, False)
    Status("")


def Quit():
    """Closes the client as the console's "quit" does."""
    sys.stderr.write("Client: quit\n")
    console.Exec("/quit")


def OpenConsole():
    o2ds.Show2DWindow(CONSOLE_INPUT, "true")


def MakeClicks():
    """The listener that runs what a click on a button of the menu or the
    browser does; a double click on a listed server joins it."""

    class Clicks(o2ds.IWindowListener):
        def __init__(self, actions):
            o2ds.IWindowListener.__init__(self, self)
            self.actions = {}
            for name, action in actions:
                window = o2ds.I2DWindow(name)
                if window.ID:
                    window.AddWindowListener(self)
                    self.actions[window.ID] = action

        def OnClick(self, window, button):
            action = self.actions.get(window)
            if action and button == o2ds.MOUSEBTN_L:
                action()

        def OnDoubleClick(self, window, button):
            if window == self.list:
                JoinChosen()

        # Enter and Escape in the password window: join, cancel.
        def OnSignal(self, window, signal, a, b):
            if window == self.password and signal == SIGNAL_RETURN:
                SubmitPassword()

        def OnEscapeKey(self, window):
            if window != self.password:
                return 0
            CancelPassword()
            return 1

    listener = Clicks((("play", StartScan), ("console", OpenConsole), ("credits", ShowChannels), ("quit", Quit),
                       ("resume", BackToGame), ("leave", LeaveGame), ("joinchosen", JoinChosen),
                       ("rescan", StartScan), ("back", CloseBrowser), ("passwordjoin", SubmitPassword),
                       ("passwordcancel", CancelPassword)))
    for name in (SERVER_LIST, PASSWORD):
        window = o2ds.I2DWindow(name)
        setattr(listener, "list" if name == SERVER_LIST else "password", window.ID)
        if window.ID:
            window.AddWindowListener(listener)
    return listener


def ShowChannels():
    o2ds.Show2DWindow("channelstealer", "true")


def SetUpServerList():
    grid = o2ds.CXMLGridView(SERVER_LIST)
    for column, (title, width, flags) in enumerate(SERVER_COLUMNS):
        grid.SetColumnState(column, width, 1, flags)
        grid.SetHeaderItemText(column, "^1" + title, flags)


# --- Entry points of the network client, beside the rules' ---

def ShowSynchPhase(phase, text):
    if join and phase == 10:
        join["in"] = True
    shown = text[len("synch: "):] if text.startswith("synch: ") else text
    Status(shown[:1].upper() + shown[1:])
    if text.startswith("Cannot establish connection"):
        Failed("Cannot join %s: %s" % (join["host"] if join else "the server", text.split(": ", 1)[-1]))


def ShowGameStart(*args):
    global join, game
    if args:  # the server's form
        return
    host = join["host"] if join else "the server"
    join = None
    game = host
    player = Net.LocalHumanPlayer()
    name = MsgSys.GetPropertyName(player) if player and MsgSys.PropertyExists(player) else "no player"
    Status("In the game on %s" % host)
    sys.stderr.write("Client: joined %s as %s\n" % (host, name))
    ShowMenu(False)


def ShowRefusal(code, text, number):
    host = join["host"] if join else "the server"
    Net.Disconnect()
    Failed("%s refused the join: %s" % (host, REFUSALS.get(code, text or "code %d" % code)))


def ShowConnectFailed(host, port):
    Failed("Cannot reach %s:%d" % (host, port))


def ShowPreConnectFail():
    Failed("Cannot start a connection")


def ShowDisconnect(reason, text=None):
    if text is None:  # the server's form
        return
    global join
    what = REASONS.get(reason, "reason %d" % reason)
    if text and text not in ("No reason", "Lost server!", "Bad connection"):
        what = text
    if join and not join["in"] and reason == NOT_AUTHORISED:
        # Asked again, with the reason, until the password is right or the
        # player cancels.
        host, join = join["host"], None
        AskPassword(host, "%s refused the join: %s" % (host, what))
    elif join:
        Failed("Cannot join %s: %s" % (join["host"], what))
    else:
        Failed("Disconnected: %s" % what)


def ListServer(info):
    if asking and info.get("ip") == asking["address"]:
        asking["heard"] = time.monotonic()
    if scan is None or any(known["ip"] == info.get("ip") for known, _ping in servers):
        return
    ping = int((time.monotonic() - scan) * 1000)
    servers.append((info, ping))
    row = len(servers)
    grid = o2ds.CXMLGridView(SERVER_LIST)
    grid.AddRow(row)
    name = info.get("name") or info.get("ip", "?")
    cells = (name + (" (password)" if info.get("protected") else ""), info.get("mapname") or info.get("map", ""),
             "%d/%d" % (info.get("players", 0), info.get("maxplayers", 0)), "%d ms" % ping)
    for column, text in enumerate(cells):
        grid.SetItemText(row, column, "^3" + text)
    sys.stderr.write("Client: LAN server %s at %s, map %s, players %s, ping %s\n"
                     % (name, info.get("ip"), cells[1], cells[2], cells[3]))


def WatchJoin(gameTime):
    """Once a game-logic tick: the join of the start text, the end of a
    search, a join that waits too long, the server of the password window."""
    global startJoin
    if startJoin is not None:
        host, startJoin = startJoin, None
        Join(host, configured=True)
    now = time.monotonic()
    if scan is not None and now - scan >= SCAN_SECONDS:
        EndScan()
    if asking:
        WatchPasswordServer(now)
    if join and not join["in"] and now - join["since"] >= JOIN_PATIENCE:
        host = join["host"]
        Net.Disconnect()
        Failed("Cannot join %s: the server does not answer" % host)


def QuitOrBack():
    """Escape (that no window took): out of the server list; the menu when it
    is hidden; back to the game from the menu of a game; else quit."""
    if asking:
        CancelPassword()
    elif o2ds.Is2DWindowVisible(BROWSER):
        CloseBrowser()
    elif not o2ds.Is2DWindowVisible(MENU):
        ShowMenu(True)
    elif game is not None:
        BackToGame()
    else:
        Quit()
    return 0


CLIENT_ENTRY_POINTS = (("OnSynchPhase", ShowSynchPhase), ("OnGameStart", ShowGameStart),
                       ("CmdChallengeAckFail", ShowRefusal), ("OnConnectFailed", ShowConnectFailed),
                       ("OnPreConnectFail", ShowPreConnectFail), ("OnDisconnect", ShowDisconnect),
                       ("OnServerInfoReply", ListServer), ("GameLogicExecuted", WatchJoin),
                       ("OnQuitApp", QuitOrBack))


def AddEntryPoints(namespace):
    """Each entry point runs the rules' function of its name first, if any."""
    for name, own in CLIENT_ENTRY_POINTS:
        rules = namespace.get(name)

        def both(*args, rules=rules, own=own):
            if rules:
                rules(*args)
            return own(*args)
        namespace[name] = both


def OnToggle(name, activated):
    if name == "console" and activated:
        o2ds.Show2DWindow(CONSOLE_INPUT, "true")
    elif name == "mainmenu" and activated and not asking:
        show = not o2ds.Is2DWindowVisible(MENU)
        if not show and o2ds.Is2DWindowVisible(BROWSER):
            CloseBrowser()
        ShowMenu(show)


def Init(text):
    global initText, clicks, startJoin
    initText = text
    sys.stderr.write("Client: Init(%r)\n" % text)
    Bootstrap.RunRules(globals())
    AddEntryPoints(globals())
    LoadControls()
    if text in SAMPLE_INITS or text.startswith(JOIN_INIT):
        SetupSampleScene()
    o2ds.LoadOverlay(SAMPLE_LAYOUT)
    console.RegisterWindowListener("consoleInputTS")
    o2ds.SetToggleCallback(OnToggle)
    o2ds.InitClasses(o2ds)
    SetUpServerList()
    clicks = MakeClicks()
    if text == "console":
        o2ds.Show2DWindow(MENU, "false")
        o2ds.Show2DWindow(CONSOLE_INPUT, "true")
    elif text.startswith(JOIN_INIT):
        # Joined on the first game-logic tick, once the start-up is done.
        startJoin = text[len(JOIN_INIT):]


def ShutDown():
    sys.stderr.write("Client: ShutDown()\n")
