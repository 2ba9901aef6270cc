// What the item loopback test and its server program share: the item
// definitions both peers load, the item classes' script hooks, the items the
// server makes and the program's line protocol.
//
// The server program prints "port <n>" once it listens, then for each item
// it made "item <name> <id> <pose>" (the id in hexadecimal, the pose as the
// 17 bytes of NetPosition and NetOrientation in hexadecimal), "on <name>
// <operation> <arguments> trigger <EventTrigger>" for every On operation of
// an item, "hook <event> <name>" for every script hook, "player <client>"
// once a client's player has its main record and unit, and "refused <log
// line>" for each client request it refused.
//
// It takes orders on its standard input, one a line: "take <item> <owner>
// <attachment>" (the owner picks the item up), "drop <item>", "move <item>
// <x> <y> <z>" (a physics stop at that world position). After each it
// prints "pose <item> <owner id> <pose>" (the id in hexadecimal, 0 for
// none) and, for each of its items that owns others, "carries <owner>"
// followed by " <name>" for each item its list holds, in list order. It
// quits on "quit" or when its standard input ends.
#pragma once

#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"
#include "game/items/ItemRecords.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace itempeer {

// Root key, definition.
constexpr const char* kDefinitions[][2] = {
    {"Crate", "<Crate><Item sType=\"Peer\" sScript=\"Crate\" fSphere=\"0.5\" sContactSound=\"thud\"/></Crate>"},
    {"Unit", "<Unit><Item sType=\"Peer\" sContactSound=\"step\"/></Unit>"},
    {"Soldier", "<Soldier><Item sType=\"Soldier\"/></Soldier>"},
    {"Gun", "<Gun><Item sType=\"DefaultItem\"/></Gun>"},
};

// Loads the definitions into the object database from files in memory
// (the same bytes, so the same definition hash on both peers); the files
// for the caller to release. False when one does not parse.
inline bool LoadDefinitions(std::vector<rsc::CXMLFile*>& files)
{
	for (const auto& definition : kDefinitions) {
		auto* file = new rsc::CXMLFile();
		files.push_back(file);
		file->Write(definition[1], static_cast<int>(strlen(definition[1])));
		if (!file->ReadXML(nullptr) || !CObjectDataBase::m_pSingleton->LoadDefinitionFile(definition[0], file))
			return false;
	}
	return true;
}

// The item filters of the server's configuration, which it makes at its
// start.
constexpr const char* kFilters[] = {"Gun", "Crate"};

// The items: property name, definition, world position. The client's AOI
// centre is the crate's position.
struct SPeerItem
{
	const char* name;
	const char* definition;
	double position[3];
};
constexpr SPeerItem kItems[] = {
    {"crate", "Crate", {100.5, 37.25, 2049.75}},
    {"myunit", "Unit", {101.5, 37.25, 2049.75}},     // the unit of the client's player
    {"theirunit", "Unit", {102.5, 37.25, 2049.75}},  // the unit of another player
    {"soldier", "Soldier", {99.5, 37.25, 2049.75}},   // the test soldier, who picks up the gun
    {"gun", "Gun", {100.0, 37.25, 2050.25}},
};

// The main script's item class; each peer's hook writes a line with the
// event and the item's property name (text for its list or its output).
constexpr const char* kHookRules = R"(
import os
hooks = []

class Crate:
    @staticmethod
    def DispatchEvent(event, x, y, z, item):
        hooks.append((event, round(x, 3), round(y, 3), round(z, 3)))
        if WRITE_HOOKS:
            os.write(1, ('hook %d crate\n' % event).encode())

class Items:
    pass

Items.Crate = Crate
)";

// The 17 pose bytes of an item record in hexadecimal.
inline std::string PoseHex(const gdb::T_ITEM& item)
{
	std::string text;
	char byte[3];
	for (const auto value : item.NetPosition) {
		snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(static_cast<uint8_t>(value)));
		text += byte;
	}
	for (const auto value : item.NetOrientation) {
		snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(static_cast<uint8_t>(value)));
		text += byte;
	}
	return text;
}

}  // namespace itempeer
