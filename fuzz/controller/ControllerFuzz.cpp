// Byte 0, bit 0 set: the rest is a controller list file, loaded by a
// controller manager (a listed "Fuzz" has a controller file). Clear: the
// rest is a controller file. It is loaded, written, read back and written
// again: what the second reading writes must be what it read (the first
// writing may still round numbers to six decimals), with the same axes and
// events as the first map.
#include "base/FrameworkConfig.h"
#include "engine/Global.h"
#include "input/ControllerManager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kFuzzMap = R"(<Controller><ActionMap><Axis Index="1"><Action>
  <Event Type="Keyboard Key"><KeyboardKey Key="W"/></Event></Action></Axis></ActionMap></Controller>)";

// An install folder of its own, in memory where the system offers it.
struct SRoot
{
	SRoot()
	{
		char shm[] = "/dev/shm/controller_fuzz_XXXXXX";
		char tmp[] = "/tmp/controller_fuzz_XXXXXX";
		const char* made = mkdtemp(shm);
		if (!made)
			made = mkdtemp(tmp);
		if (!made)
			abort();
		root = made;
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", made);
		std::error_code failed;
		if (!std::filesystem::create_directories(root + "/Bin/Config", failed))
			abort();
		static base::CFrameworkConfig config;
		config.lognoconsole = 1;
		config.AddLogInfosToCrashLog = 1;
		base::pFrameworkConfig = &config;
		base::blGlobal.bNullDevice = true;  // no rewrites behind the fuzzer's back
		Write("Bin/Config/Controller_Fuzz.xml", kFuzzMap, sizeof kFuzzMap - 1);
	}
	~SRoot()
	{
		std::error_code ignored;
		std::filesystem::remove_all(root, ignored);
	}
	std::string Write(const char* relative, const void* data, size_t size) const
	{
		const std::string path = root + "/" + relative;
		FILE* f = fopen(path.c_str(), "wb");
		if (!f)
			abort();
		fwrite(data, 1, size, f);
		fclose(f);
		return path;
	}
	std::string Read(const char* relative) const
	{
		std::ifstream in(root + "/" + relative, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	std::string root;
};

const SRoot& Root()
{
	static const SRoot root;
	return root;
}

void CheckSameShape(const CDX8InputActionMap& a, const CDX8InputActionMap& b)
{
	if (a.GetAxes().GetCount() != b.GetAxes().GetCount())
		abort();
	for (const auto* e = a.GetAxes().First(); e; e = a.GetAxes().Next(e)) {
		const CDX8InputAxis* other = b.FindAxis(e->Key);
		if (!b.GetAxes().IsValidKey(e->Key) || (e->Value == nullptr) != (other == nullptr))
			abort();
		if (!other)
			continue;
		if (e->Value->GetActions().GetSize() != 4 || other->GetActions().GetSize() != 4)
			abort();
		// An event may change sides when its scaling rounds to 0.
		int32_t events = 0;
		for (int i = 0; i < 4; ++i)
			events += (*e->Value->GetActions().ElementAt(i))->GetEvents().GetSize() -
			          (*other->GetActions().ElementAt(i))->GetEvents().GetSize();
		if (events != 0)
			abort();  // the rewrite lost or made events
	}
}

// A map named "Fuzz", released at the end of the scope.
struct SMap
{
	SMap() : p(new CDX8InputActionMap())
	{
		p->AddRef();
		p->SetName(base::CString("Fuzz"));
	}
	~SMap() { p->Release(); }
	SMap(const SMap&) = delete;
	SMap& operator=(const SMap&) = delete;
	CDX8InputActionMap* operator->() const { return p; }
	CDX8InputActionMap& operator*() const { return *p; }
	CDX8InputActionMap* p;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const SRoot& root = Root();
	if (size == 0)
		return 0;
	const uint8_t* content = data + 1;
	const size_t length = size - 1;
	if (data[0] & 1) {
		const std::string list = root.Write("alltest.map", content, length);
		CInputControllerManager manager;
		manager.LoadMapping(base::CString(list.c_str()));
		for (const auto* e = manager.GetActionMaps().First(); e; e = manager.GetActionMaps().Next(e))
			if (!e->Value || !CDX8InputActionMap::IsFileName(e->Key.c_str()))
				abort();  // only plain names reach the folder
		return 0;
	}

	const std::string path = root.Write("Bin/Config/Controller_In.xml", content, length);
	SMap first;
	if (!first->LoadFromFile(path.c_str()))
		return 0;
	const std::string once = root.root + "/Bin/Config/Controller_Once.xml";
	if (!first->SaveToFile(once.c_str()))
		return 0;  // a text that XML cannot hold is not written
	SMap second;
	if (!second->LoadFromFile(once.c_str()))
		abort();
	CheckSameShape(*first, *second);
	const std::string twice = root.root + "/Bin/Config/Controller_Twice.xml";
	const std::string thrice = root.root + "/Bin/Config/Controller_Thrice.xml";
	SMap third;
	if (!second->SaveToFile(twice.c_str()) || !third->LoadFromFile(twice.c_str()) || !third->SaveToFile(thrice.c_str()))
		abort();
	if (root.Read("Bin/Config/Controller_Twice.xml") != root.Read("Bin/Config/Controller_Thrice.xml"))
		abort();
	return 0;
}
