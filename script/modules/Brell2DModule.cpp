// The modules "Brell2D" (frame begin and end with the sky colour, screen
// resolutions, the newest file of the mesh scratch folder) and
// "BrellDebugHook" (a registration that does nothing).
#include "script/ScriptInternal.h"

#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "engine/gdb/GameDataBase.h"
#include "render/device/Brell3DHal.h"
#include "platform/os/Folder.h"

#include <string>
#include <vector>

namespace script {

namespace {

// This is used when all three sky bytes read 0.
constexpr uint32_t kDefaultSkyColour = 0x7FCFFF;
constexpr const char* kSkyNames[3] = {"SkyR", "SkyG", "SkyB"};
constexpr const char* kMeshScratchFolder = "$0\\Content\\Data\\3DObj\\MeshTemp";

// These ids come from AddBuiltInModule and are passed back to RemoveBuiltInModule.
int g_iBrell2DId = -1;
int g_iDebugHookId = -1;

// The first byte of a sky property's data, read without a lock; 0 when the
// property or its data is missing.
uint32_t SkyByte(gdb::IGameDataBase* database, gdb::FolderId folder, const char* name)
{
	// With no database or no such property the result is 0, and nothing is read.
	const gdb::PropertyId id = database ? database->GetPropertyIDIfExists(folder, name, false) : 0;
	int size = 0;
	const void* data = id ? database->GetPropertyData(id, &size) : nullptr;
	// Only the first byte counts, so each channel is 0 to 255.
	return data && size > 0 ? *static_cast<const uint8_t*>(data) : 0u;
}

PyObject* BeginScene(PyObject*, PyObject* args)
{
	int folder = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "i:BeginScene", &folder))
		return nullptr;
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	uint32_t colour = 0;
	// The bytes are packed R, G, B from high to low: SkyR 1, SkyG 2 and SkyB 3 give 0x010203.
	for (const char* name : kSkyNames)
		colour = colour << 8 | SkyByte(database, folder, name);
	// A sky of all zero bytes cannot be told apart from missing properties, so it also gets the
	// default.
	if (colour == 0)
		colour = kDefaultSkyColour;
	// Without a device nothing is cleared or begun, and the call still returns None.
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton) {
		// The stencil is cleared only when the device reports that it has one.
		const uint32_t flags = CLEAR_TARGET | CLEAR_ZBUFFER | (device->stencilAvailable ? CLEAR_STENCIL : 0u);
		// The depth is cleared to 1.0 and the stencil to 0 before the scene begins.
		device->Clear(0, nullptr, flags, colour, 1.0f, 0);
		device->BeginScene();
	}
	Py_RETURN_NONE;
}

PyObject* EndScene(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
		device->EndScene();
	Py_RETURN_NONE;
}

PyObject* FindMostRecentFile(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	std::vector<os::SFolderItem> items;
	os::ListFolder(base::CreatePathName(kMeshScratchFolder).c_str(), items);
	const os::SFolderItem* best = nullptr;
	int64_t bestTime = 0;
	for (const os::SFolderItem& item : items) {
		// Folders are skipped. On equal times the first item wins, and a write time of 0 or less
		// never wins.
		if (!item.isFolder && item.writeTime > bestTime) {
			best = &item;
			bestTime = item.writeTime;
		}
	}
	// The name is cut at its first dot, so "ship.v2.msh" gives "ship". With no file, the result is
	// an empty string.
	const std::string name = best ? best->name.substr(0, best->name.find('.')) : std::string();
	return TextToPython(name.data(), name.size());
}

PyObject* GetScreenResolution(PyObject*, PyObject*)
{
	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	if (!config)
		return SetPythonErrorF(PyExc_RuntimeError, "GetScreenResolution: no configuration");
	// The tuple holds width, height, bits per pixel, refresh rate and window mode, in that order.
	return Py_BuildValue("(iiiii)", config->screenWidth, config->screenHeight, config->screenBPP,
	                     config->FullScreenRefreshRate, config->windowMode);
}

PyObject* GetAvailableResolutions(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	base::TValArray<SDisplayMode> modes;
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
		device->EnumDisplayModes(&modes);
	// The list stays empty when there is no device.
	PyObject* list = PyList_New(0);
	// A failed entry or append clears the list, which ends the loop and returns NULL with Python's
	// error set.
	for (int32_t i = 0; list && i < modes.GetSize(); ++i) {
		const SDisplayMode& mode = *modes.ElementAt(i);
		PyObject* entry = Py_BuildValue("(IIII)", mode.Width, mode.Height, mode.BitsPerPixel, mode.RefreshRate);
		if (!entry || PyList_Append(list, entry) != 0)
			Py_CLEAR(list);
		Py_XDECREF(entry);
	}
	return list;
}

// The table ends with an all-null entry.
PyMethodDef g_Brell2DFunctions[] = {
	{"BeginScene", BeginScene, METH_VARARGS, nullptr},
	{"EndScene", EndScene, METH_VARARGS, nullptr},
	{"FindMostRecentFile", FindMostRecentFile, METH_VARARGS, nullptr},
	{"GetScreenResolution", GetScreenResolution, METH_NOARGS, nullptr},
	{"GetAvailableResolutions", GetAvailableResolutions, METH_NOARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

PyObject* RegisterSocket(PyObject*, PyObject* args)
{
	int id = 0;
	PyObject* object = nullptr;
	if (!PyArg_ParseTuple(args, "iO:RegisterSocket", &id, &object))
		return nullptr;
	Py_RETURN_NONE;
}

PyMethodDef g_DebugHookFunctions[] = {
	{"RegisterSocket", RegisterSocket, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

}  // namespace

void RegisterBrell2DModules()
{
	// Each id is kept for ReleaseBrell2DModules.
	g_iBrell2DId = AddBuiltInModule("Brell2D", g_Brell2DFunctions, nullptr);
	g_iDebugHookId = AddBuiltInModule("BrellDebugHook", g_DebugHookFunctions, nullptr);
}

void ReleaseBrell2DModules()
{
	RemoveBuiltInModule(g_iBrell2DId);
	RemoveBuiltInModule(g_iDebugHookId);
}

}  // namespace script
