// What a game-database plug-in library sees.
//
// A property of type T_PLUGIN in "\PlugIns" names a library "NAME_PlugIn.so"
// in the plug-in folder ("$0\bin\plugin"). When the property is initialised
// the database loads the library and calls its entry point with an
// SPlugInEntry; the component object it returns is attached to the property.
// When the property is deleted the object is released, "Free" is called and
// the library is unloaded. Only names of letters, digits and underscores are
// loaded, and never for a property whose data came from a peer.
//
// Exports (extern "C"): "Init" returning a base::IBCom*, or else "InitPlugin"
// returning a base::IBComInterface* (the database wraps it); optionally
// "Free". The object returned by Init is attached with a reference of the
// property's own; the plug-in keeps the reference it created.
#pragma once

#include "base/Com.h"
#include "base/InstanceMill.h"
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"

namespace gdb {

constexpr const char* kPlugInFolder = "$0\\bin\\plugin";
constexpr const char* kPlugInsFolderPath = "\\PlugIns";

struct SPlugInEntry
{
	base::CInstanceMill* pInstanceMill;
	base::SGlobal* pGlobal;
	T_PLUGIN* pPlugIn;  // the locked record of the plug-in's property
};

using PlugInInitProc = base::IBCom* (*)(SPlugInEntry* entry);
using PlugInInitPluginProc = base::IBComInterface* (*)(SPlugInEntry* entry);
using PlugInFreeProc = void (*)();

}  // namespace gdb
