"""Sample rules of the game: every entry point the engine calls, and on the
authority (the dedicated server) the game state, two teams, the cash and
score rates and one main record per player.

The main script runs this file in its own namespace (see Server.py), so
the functions below are the main script's entry points. On the authority,
SetUpGame makes "\\GameLogic\\GameState" from the server configuration's
`gamemap` and `gamemode`, the teams "\\Teams\\Team1" and "\\Teams\\Team2",
and the records "Accounting" and "Scoring" in "\\GameLogic\\Rates", which
the game logic mirrors into "\\Config". A player who enters gets a main
record in "\\GameLogic\\Mains" and the team with fewer members, and its area
of interest is centred on its team's place (that of the team's crate).

Where the item manager is (the module "Item"), the authority also places a
supply crate for each team, and a new round puts back every crate that has
left its place.
"""
import html
import sys

import DI
import MsgSys

try:
    import Item
except ImportError:
    Item = None

# Half the edge of the square game area around the map's centre (metres).
GAME_AREA_HALF_EDGE = 1024
# Synchronisation steps of a joining client before it enters the game.
SYNCH_STEPS = 3
# The folders every peer makes, named to a joining client by their paths,
# and the object database's folder, whose keys are named too.
OBJECTS_FOLDER = "\\Objects"
SYNCHED_FOLDERS = (OBJECTS_FOLDER, "\\Players", "\\Chat", "\\Items", "\\ItemInteract", "\\Config")
TEAMS = (("Team1", 1, 4), ("Team2", 2, 9))  # name, id, text colour
# Cash and score points per event: the members of "acct" and "scor".
CASH = {"start": 800, "kill": 300, "teamkill": -1000, "capture": 500, "round_won": 1500}
POINTS = {"kill": 1, "three_kills": 1, "teamkill": -2, "selfkill": -1, "capture": 3, "round_won": 5}

# The supply crates: their definition (ObjectDataBase\\SupplyCrate.xml) and a
# place for each team (world x, y, z): where the client's camera looks when
# it joins, on the sample scene's ground (height 0, no map being open), one
# on each side of its front hut; 14 apart, so that each is in the area of
# interest of the other team's players (centred on their own crate, it
# reaches aoi_min, 15, across). A crate within CRATE_REACH of its place is
# at its place.
CRATE_DEFINITION = "SupplyCrate"
CRATE_PLACES = ((23.0, 0.0, 61.0), (37.0, 0.0, 61.0))
CRATE_REACH = 1.0

isAuthority = False
gameState = 0
teams = []
mains = {}  # client id -> main record id
teamOf = {}  # client id -> team record id
crates = {}  # item property id -> its place


def NetModule():
    """The network service's module "Net"; None where the rules run without
    one."""
    try:
        import Net
    except ImportError:
        return None
    return Net


def fcc(code):
    return int.from_bytes(code.encode(), "little")


def Folder(path):
    """The folder of a path below the root, made where it is missing."""
    parent = 0
    prefix = ""
    for name in path.strip("\\").split("\\"):
        prefix += "\\" + name
        folder = MsgSys.GetFolderID(prefix)
        if not folder:
            folder = MsgSys.CreateFolder(parent, name)
        parent = folder
    return parent


def Change(property, code, fill, member=""):
    """Locks a record (or one member) through the message system, lets fill
    change it and unlocks it, so that its handlers run and it replicates."""
    item = DI.newDataItem(fcc(code))
    buffer = MsgSys.Lock(property, member, item)
    fill(item)
    MsgSys.Unlock(buffer, item)


def Make(folder, name, code, fill):
    property = MsgSys.CreateProperty(folder, name, fcc(code), 1)
    if property:
        Change(property, code, fill)
    return property


def ReadText(property, member, count):
    """A text member of a record (rewritten as it was)."""
    text = DI.newDataItem(fcc("astr"), count)
    buffer = MsgSys.Lock(property, member, text)
    MsgSys.Unlock(buffer, text)
    return text.get()


def SetUpGame():
    """The authority's records of the match."""
    global isAuthority, gameState
    isAuthority = True
    config = MsgSys.GetPropertyID(MsgSys.GetFolderID("\\Config"), "ServerConfig")
    mapName = ReadText(config, "gamemap", 64) if config else ""
    modeName = ReadText(config, "gamemode", 64) if config else ""

    def fillState(state):
        state.serverconfig = config
        state.gamemodename = modeName
        state.gamemodedesc = "sample rules: %s" % modeName
        state.gamemap_mapresource = mapName
        state.gamemap_mapname = mapName
        state.gamemap_maptitle = mapName.replace("_", " ")
        state.gamemap_mapfile = mapName[:58] + ".hmap"
        state.gamemap_gamearea_half_edge = GAME_AREA_HALF_EDGE

    gameState = Make(Folder("\\GameLogic"), "GameState", "game", fillState)

    folder = Folder("\\Teams")
    for name, number, colour in TEAMS:
        def fillTeam(team, number=number, colour=colour, name=name):
            team.id = number
            team.textcolour = colour
            team.iconcolour = colour
            team.cash = CASH["start"]
            team.camouflageName = name.lower()
        teams.append(Make(folder, name, "team", fillTeam))

    rates = Folder("\\GameLogic\\Rates")
    for name, code, values in (("Accounting", "acct", CASH), ("Scoring", "scor", POINTS)):
        def fillRates(record, values=values):
            for member, value in values.items():
                record.setattr(member, value)
        Make(rates, name, code, fillRates)
    sys.stderr.write("Rules: game state for map %r, mode %r\n" % (mapName, modeName))
    PlaceCrates()


def PlaceCrates():
    """A supply crate at each team's place, visible, owned by nobody."""
    if not Item:
        return
    for number, place in enumerate(CRATE_PLACES[:len(teams)], 1):
        MakeCrate(number, place)
    sys.stderr.write("Rules: %d supply crates\n" % len(crates))


def MakeCrate(number, place):
    x, y, z = place
    crate = Item.createItem("SupplyCrate%d" % number, CRATE_DEFINITION, x, y, z, 0, 0, 1)
    if crate:
        crates[crate] = place


def ReturnCrates():
    """Puts every crate that is not at its place back there; the number moved.
    A crate put back rests where nobody dropped it, so it expires like any
    item left lying: one that is gone is made anew at its place."""
    moved = 0
    for crate, place in list(crates.items()):
        x, y, z = place
        if not MsgSys.PropertyExists(crate):
            del crates[crate]
            crateEvents.pop(crate, None)
            MakeCrate(CRATE_PLACES.index(place) + 1, place)
            moved += 1
        elif crate not in Item.GetItemsInSphere(x, y, z, CRATE_REACH):
            Item.SetPosition(crate, x, y, z)
            moved += 1
    return moved


def PlayerOf(client):
    return MsgSys.GetPropertyID(MsgSys.GetFolderID("\\Players"), "Player %d" % client)


def EnterPlayer(client):
    """A main record for the player and the team with fewer members."""
    if not isAuthority or client in mains:
        return
    player = PlayerOf(client)

    def fillMain(main):
        main.cid = client
        main.cash = CASH["start"]
        main.active = 1
    main = Make(Folder("\\GameLogic\\Mains"), "Main %d" % client, "main", fillMain)
    mains[client] = main
    if player and teams:
        members = list(teamOf.values())
        team = min(teams, key=members.count)
        teamOf[client] = team
        def fillPlayer(p):
            p.gamemain = main
            p.team = team
        Change(player, "plyr", fillPlayer)
        # What the player's client is sent: what is near its team's place.
        net = NetModule()
        if net:
            x, y, z = CRATE_PLACES[teams.index(team) % len(CRATE_PLACES)]
            net.SetAOICenter(client, x, y, z)


def Credit(client, event, count=1):
    """Applies the rates of an event to a player's main record."""
    main = mains.get(client)
    if not main:
        return
    def fill(record):
        record.cash = record.cash + CASH.get(event, 0) * count
        record.score = record.score + POINTS.get(event, 0) * count
    Change(main, "main", fill)


def OnKill(killer, victim):
    """Scoring of a kill (called by the game's units)."""
    Credit(killer, "selfkill" if killer == victim else "kill")
    for client, member in ((killer, "kills"), (victim, "deaths")):
        main = mains.get(client)
        if main and not (member == "kills" and killer == victim):
            Change(main, "main", lambda record, m=member: record.setattr(m, record.getattr(m) + 1))


# --- Entry points of the server ---

def OnSynchStep(client, step):
    """The next synchronisation step; a negative one ends the phase. Step 0
    names the folders that the client has too and the object database's keys,
    so that what the server sends lands in the client's own folders and the
    records that name a key (an item's definition) reach it under the
    client's own keys; the next step waits until those commands have left."""
    net = NetModule()
    if step == 0 and net:
        for path in SYNCHED_FOLDERS:
            folder = MsgSys.GetFolderID(path)
            if folder:
                net.SynchFolderID(folder, client)
        objects = MsgSys.GetFolderID(OBJECTS_FOLDER)
        if objects:
            net.SynchFolderContents(objects, client)
    return step + 1 if step + 1 < SYNCH_STEPS else -1


def OnSynchAOI(client):
    EnterPlayer(client)


def OnGameStart(client=None):
    """The server's form names the client; the client's has no argument."""
    if client is not None:
        EnterPlayer(client)
    else:
        SetUpReticle()


def SetUpReticle():
    """The client's crosshair: a reticle record ("reti") in "\\SceneGraph",
    switched on. The module "Reticle" is there where the scene driver has
    set up the reticle."""
    try:
        import Reticle
    except ImportError:
        return 0
    reticle = Reticle.Create(Folder("\\SceneGraph"))
    if reticle:
        Reticle.SetEnabled(1)
    return reticle


def OnDisconnect(first, text=None):
    """The server's form: a client id; the client's: a reason and a text."""
    if text is None:
        main = mains.pop(first, 0)
        teamOf.pop(first, None)
        # The main record is the server's own and not on the network: the
        # message system deletes such a record only when told to.
        if main and MsgSys.PropertyExists(main):
            MsgSys.DeleteProperty(main, 1)


def MapRestart():
    """A new round: scores back to 0, the crates at their places, the
    state's trigger bumped."""
    def clear(record):
        record.score = 0
        record.kills = 0
        record.deaths = 0
    for main in mains.values():
        Change(main, "main", clear)
    if crates:
        ReturnCrates()
    if gameState:
        Change(gameState, "game",
               lambda record: record.setattr("gamestate_trigger", (record.gamestate_trigger + 1) % 128))


def CreateAdminHTML(path, base):
    """The administration server's scripted page: players, bans and the
    portal status, every text escaped. "Net" is there only in the server."""
    import Net
    rows = []
    players = MsgSys.GetFolderID("\\Players")
    for player in (MsgSys.GetPropertyList(players) if players else ()):
        rows.append("<tr><td>%s</td></tr>" % html.escape(ReadText(player, "name", 40)))
    bans = "".join("<li>%s</li>" % html.escape(name) for name in reversed(Net.GetBannedPlayers()))
    base = html.escape(base)
    return ("<html><head><meta charset=\"UTF-8\"><meta name=\"referrer\" content=\"no-referrer\">"
            "<title>Korvath Server</title></head><body>"
            "<h1>Rules</h1><p>%d players in the game</p>"
            "<table border=1><caption>Players</caption>%s</table>"
            "<h2>Banned players</h2><ul>%s</ul>"
            "<p><b>Portal Status:</b> %s</p>"
            "<p><a href=\"%soldgui\">Built-in pages</a> | <a href=\"%slogout\">Logout</a></p>"
            "</body></html>"
            % (len(mains), "".join(rows), bans, html.escape(Net.PortalStatus()), base, base))


# --- Entry point of the item system ---

crateEvents = {}  # item property id -> (event, (x, y, z)) of its last event


class SupplyCrate:
    """The supply crate's script (the "sScript" of its definition): on every
    peer the item system calls DispatchEvent for each event of a crate, with
    the event's number (1 created, 5 used, 12 owner changed, ...), the
    crate's world position and its property id. The sample keeps each
    crate's last event."""

    @staticmethod
    def DispatchEvent(event, x, y, z, item):
        crateEvents[item] = (event, (round(x, 3), round(y, 3), round(z, 3)))


class Items:
    """The item scripts by the name in their definitions: the item system
    calls Items.<name>.DispatchEvent."""
    SupplyCrate = SupplyCrate


# --- Entry point of the scene driver ---

# The camera mode the engine flies by itself: the free camera, steered by
# the controller "Camera".
CAMERA_FREE = 1
cameras = set()  # the camera records the hook has handed over


class Camera:
    """The scene driver's camera hook: once per rendered frame while the
    record "\\SceneGraph\\The_cam" has a mode below 4 that no camera mode of
    the engine placed. The sample hands a camera that nobody has placed yet
    (mode 0) to the engine's free camera, once per record; other modes stay
    as they are."""

    @staticmethod
    def Execute(frames, time):
        graph = MsgSys.GetFolderID("\\SceneGraph")
        camera = MsgSys.GetPropertyID(graph, "The_cam") if graph else 0
        if not camera or camera in cameras:
            return
        cameras.add(camera)

        def handOver(record):
            if record.Mode == 0:
                record.Mode = CAMERA_FREE
        Change(camera, "camP", handOver)


# --- Entry points of the network client ---

def SendChallenge(challenge):
    pass


def CmdChallengeAckOK(code):
    pass


def CmdChallengeAckFail(code, text, number):
    sys.stderr.write("Rules: login refused (%d)\n" % code)


def OnPreConnect():
    pass


def OnPreConnectFail():
    pass


def OnConnect(mapFile, area):
    pass


def OnSynchPhase(phase, text):
    pass


def SinglePlayerMode():
    pass


def GameLogicExecuted(time):
    pass


def OnConnectFailed(host, port):
    pass


def OnServerInfoReply(info):
    pass
