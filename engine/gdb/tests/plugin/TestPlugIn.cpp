// Game-database plug-ins for the tests, built as three libraries:
// TEST_PLUGIN_INIT exports Init and Free, TEST_PLUGIN_INITPLUGIN exports only
// InitPlugin, and neither exports no entry point at all.
#include "engine/gdb/PlugIn.h"

#include <cstring>

namespace {

class CTestObject : public base::IBCom
{
};

class CTestInterface : public base::IBComInterface
{
public:
	void AddRef() override {}
	void Release() override {}
	void QueryInterface(unsigned int, void** out) const override
	{
		if (out)
			*out = const_cast<CTestInterface*>(this);
	}
};

[[maybe_unused]] CTestObject* g_pObject = nullptr;
[[maybe_unused]] CTestInterface g_Interface;

[[maybe_unused]] void Stamp(gdb::SPlugInEntry* entry, const char* version)
{
	if (entry && entry->pPlugIn)
		strncpy(entry->pPlugIn->VersionID, version, sizeof entry->pPlugIn->VersionID - 1);
}

}  // namespace

extern "C" {

#if defined(TEST_PLUGIN_INIT)
__attribute__((visibility("default"))) base::IBCom* Init(gdb::SPlugInEntry* entry)
{
	Stamp(entry, entry->pInstanceMill && entry->pGlobal ? "init" : "noentry");
	g_pObject = new CTestObject();
	return g_pObject;
}

__attribute__((visibility("default"))) void Free()
{
	if (g_pObject)
		g_pObject->Release();
	g_pObject = nullptr;
}
#elif defined(TEST_PLUGIN_INITPLUGIN)
__attribute__((visibility("default"))) base::IBComInterface* InitPlugin(gdb::SPlugInEntry* entry)
{
	Stamp(entry, "initplugin");
	return &g_Interface;
}
#else
__attribute__((visibility("default"))) int NotAnEntryPoint() { return 0; }
#endif

}  // extern "C"
