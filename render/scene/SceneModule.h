// The script module "sgp": what game scripts reach of the scene graph
// driver. The driver registers it when it is made (before the interpreter
// starts) and removes it when it goes; the functions act on that driver and
// do nothing without one. The Python side (argument formats, results) is
// script/modules/SGPModule.cpp. Main thread only.
#pragma once

#include "script/ScriptSystem.h"

class CSceneGraphParser;

namespace sgpmodule {

constexpr const char* kModuleName = "sgp";

// Registers the module for the driver; the module id, -1 without a script
// system.
int Register(CSceneGraphParser* driver);
// Removes the module's record and forgets the driver; id becomes -1.
void Unregister(int& id, CSceneGraphParser* driver);

// False for an index outside 0..2 (nothing stored).
bool SetDataFolder(int index, int folder);
void InitCamera(double x, double z);
void Execute(int folder);
void ExecutePart2();
void PostProcessProperties();
double HeightAt(double x, double z);

}  // namespace sgpmodule

namespace script {

// The method table of "sgp" (defined by the script host).
const PyMethodDef* SGPModuleMethods();

}  // namespace script
