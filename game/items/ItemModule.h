// The script module "Item": what the game rules reach of the item system
// (create, delete, show and move items, owners and user values, spatial
// queries, definitions in the object database). The item manager registers it
// with the script host in its Init (or, made before the host, at the host's
// start) and removes it when it goes; every function acts on that manager
// and, where it needs an item, reports a missing one and gives its fallback.
// The authority rule is applied by the manager's and the item's own
// operations. The Python side (argument formats, results) is
// script/modules/ItemModule.cpp. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Quaternion.h"
#include "base/Variant.h"
#include "base/Vector3D.h"
#include "script/ScriptSystem.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CItemMgr;

namespace itemmodule {

constexpr const char* kModuleName = "Item";

// Registers the module for the manager with the script host; the module id.
// Without a host it is -1 and the module is registered when a host starts.
int Register(CItemMgr* manager);
// Removes the module's record (or stops waiting for a host) and forgets the
// manager; id becomes -1.
void Unregister(int& id, CItemMgr* manager);
const SScriptConstant* Constants();

// The new item's id, 0 when none was made. The position is a world position
// (ignored for an owned item).
int32_t CreateItem(const char* type, const char* objectName, const double position[3], int32_t owner,
                   int ownerType, bool visible, const base::SQuaternion& orientation);
void DeleteItem(int32_t pid);
void ShowItem(int32_t pid);
void HideItem(int32_t pid);
void SetOwner(int32_t pid, int32_t owner);
int32_t GetOwner(int32_t pid);
void SetUserValue(int32_t pid, int index, int32_t value);
int32_t GetUserValue(int32_t pid, int index);
// False for a byte index outside 0..3 (nothing written or read).
bool SetByteUserValue(int32_t pid, int valueIndex, int byteIndex, int byte);
bool GetByteUserValue(int32_t pid, int valueIndex, int byteIndex, int& out);
void SetPosition(int32_t pid, const double position[3], const base::SQuaternion& orientation);
base::SDVector3D GetPosition(int32_t pid);
base::SQuaternion GetOrientation(int32_t pid);
// Both empty for no item.
void GetType(int32_t pid, std::string& type, std::string& subType);
void GetItemsInSphere(const double centre[3], double radius, const char* type, const char* subType,
                      base::TArray<int32_t>& out);
int32_t OpenItemODBKey(int32_t pid, const char* section);
int32_t OpenODBKey(const char* path);
int32_t GetODBKey(int32_t pid);
// False when the entry is missing.
bool QueryODBValue(int32_t key, const char* name, base::CVariant& out);
// The item's engine properties, from the last index down; false with the
// reason when there is no item.
bool GetPropertyValues(int32_t pid, std::vector<std::pair<std::string, base::CVariant>>& out, std::string& reason);
// The index of the named engine property (any case, from the last down);
// -1 when the item or the name is missing.
int FindProperty(int32_t pid, const char* name);
void SetPropertyValue(int32_t pid, int index, const base::CVariant& value);
void InitItemFilters();
int32_t GetWeight(int32_t key);
int32_t GetWeightConstraint(int32_t key);

}  // namespace itemmodule

namespace script {

// The method table of "Item" (defined by the script host).
const PyMethodDef* ItemModuleMethods();

}  // namespace script
