// Takes the input as a .x model file: parses it with the standard templates
// and reads every value of every object (each read must stay within the
// object), then loads it as a .x object into a frame tree on the null
// device. Neither may crash, and the tree must be whole.
#include "base/Global.h"
#include "platform/xfile/XFile.h"
#include "render/scene/Frame.h"
#include "render/scene/ObjectXFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void Require(bool condition)
{
	if (!condition)
		abort();
}

void ReadAll(xfile::CXFileData& data, int depth)
{
	Require(depth <= xfile::kMaxDepth);
	Require(data.GetName().size() <= xfile::kMaxNameChars);
	xfile::CXFileDataReader reader;
	data.GetData(&reader);
	const size_t values = reader.Remaining();
	for (size_t i = 0; i < values; ++i) {
		uint32_t word;
		float f;
		std::string s;
		Require(reader.ReadDword(word) == xfile::XFILE_OK || reader.ReadFloat(f) == xfile::XFILE_OK ||
		        reader.ReadString(s) == xfile::XFILE_OK);
	}
	uint32_t word;
	Require(reader.ReadDword(word) == xfile::XFILE_NOMOREDATA);
	std::shared_ptr<xfile::CXFileData> child;
	while (data.GetNextObject(&child) == xfile::XFILE_OK)
		ReadAll(*child, depth + 1);
}

int CountFrames(CFrame* frame)
{
	int n = 1;
	for (uint32_t i = 0; i < frame->GetChildCount(); ++i) {
		Require(frame->GetChild(i)->GetParentFrame() == frame);
		n += CountFrames(frame->GetChild(i));
	}
	return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static std::unique_ptr<xfile::CXFile> parser = [] {
		std::unique_ptr<xfile::CXFile> p;
		xfile::DirectXFileCreate(&p);
		p->RegisterTemplates(xfile::kStandardTemplates, xfile::kStandardTemplatesSize);
		return p;
	}();
	std::unique_ptr<xfile::CXFileEnumObject> objects;
	if (parser->CreateEnumObject(data, size, "fuzz.x", &objects) == xfile::XFILE_OK) {
		std::shared_ptr<xfile::CXFileData> object;
		while (objects->GetNextDataObject(&object) == xfile::XFILE_OK)
			ReadAll(*object, 1);
	}

	// The object reads its model through a file of the engine.
	static const std::string path = "/tmp/xfile_fuzz_" + std::to_string(getpid()) + ".x";
	if (FILE* f = std::fopen(path.c_str(), "wb")) {
		std::fwrite(data, 1, size, f);
		std::fclose(f);
	}
	base::blGlobal.bNullDevice = true;
	auto* file = new base::CStdFile(path.c_str());
	CObjectXFile* x = new CObjectXFile(nullptr);
	x->Load(file);
	file->Release();
	Require(x->GetRootFrame() != nullptr);
	Require(CountFrames(x->GetRootFrame()) == int(x->GetFrameList().GetSize()) + 1);
	x->Destroy();
	return 0;
}
