// Loading vector models and managing their instance slots.
#include "effects/vector/VectorObject.h"

#include "base/Assert.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameRecords.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int kInitialCapacity = 16;

}  // namespace

// A function-local static shared by every object, so Transform's report appears at most once per
// process.
bool& C2DVectorObject::TransformReported()
{
	static bool s_bReported = false;
	return s_bReported;
}

C2DVectorObject::C2DVectorObject()
{
	m_Lines.reserve(kInitialCapacity);
	m_Instances.reserve(kInitialCapacity);
}

C2DVectorObject::~C2DVectorObject() = default;

// A line starting with '#' is skipped. Fields sscanf cannot match stay 0, and w (f[6]) is read but
// not kept. A line holding only a line break therefore becomes a zero-length line at the origin
// with colour 0. For example, "1,2,3,4,5,6" gives (1,2,3) to (4,5,6) in colour 0.
void C2DVectorObject::ParseLine(const char* line)
{
	if (line[0] == '#')
		return;
	float f[7] = {};
	unsigned long long colour = 0;
	sscanf(line, "%f,%f,%f,%f,%f,%f,%f,%llx", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &colour);
	// sscanf accepts inf and nan, so a non-finite coordinate drops the whole line.
	for (int i = 0; i < 6; ++i)
		if (!std::isfinite(f[i]))
			return;
	SLineRecord r = {};
	std::memcpy(r.p1, &f[0], sizeof r.p1);
	std::memcpy(r.p2, &f[3], sizeof r.p2);
	r.colour = static_cast<uint32_t>(colour);
	r.expiry = 0;
	r.mode = 0;
	m_Lines.push_back(r);
}

// Returns 1 in every case, including when there is no accessor or when Open fails. Empty reads are
// skipped, and the loop ends when a read returns nothing. Once obtained, the accessor is released
// on every path.
long C2DVectorObject::Load(base::IFile* file)
{
	base::IFileAccessor* accessor = file ? file->GetFileAccessor() : nullptr;
	if (!accessor)
		return 1;
	if (accessor->Open(base::FILEMODE_READ)) {
		char line[kV2DLineChars];
		while (!accessor->Eof()) {
			line[0] = 0;
			const int got = accessor->GetString(line, kV2DLineChars);
			if (!got && !line[0])
				break;
			if (line[0])
				ParseLine(line);
		}
		accessor->Close();
	}
	accessor->Release();
	return 1;
}

// Splits the bytes after each line break, keeping the break, or after 299 characters, so a longer
// line is parsed as several pieces. Always returns true.
bool C2DVectorObject::LoadBytes(const char* data, size_t size)
{
	char line[kV2DLineChars];
	size_t at = 0;
	while (at < size) {
		// As a file is read: up to the line break, or 299 characters.
		size_t n = 0;
		while (at < size && n < kV2DLineChars - 1) {
			const char c = data[at++];
			line[n++] = c;
			if (c == '\n')
				break;
		}
		line[n] = 0;
		ParseLine(line);
	}
	return true;
}

bool C2DVectorObject::InRange(int index) const
{
	if (index >= 0 && index < InstanceCount())
		return true;
	base::BrellAssert(1, "Index (%u) out of bounds ([0..%u[).", static_cast<unsigned>(index),
	                  static_cast<unsigned>(InstanceCount()));
	return false;
}

// The vector system is looked up on each call. The index is queued unchecked; Render checks it.
void C2DVectorObject::QueueInstance(const SVectorInstanceHandle& handle)
{
	void* object = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_2DVECTORSYSTEM, &object, "C2DVectorObject");
	auto* registered = static_cast<base::IBComInterface*>(object);
	if (auto* vectors = dynamic_cast<C2DVectorSystem*>(registered))
		vectors->QueueInstance(this, handle.index);
	if (registered)
		registered->Release();
}

S2DVectorInstance* C2DVectorObject::GetInstance(const SVectorInstanceHandle& handle)
{
	return InRange(handle.index) ? InstanceAt(handle.index) : nullptr;
}

void C2DVectorObject::Transform(S2DVectorInstance*)
{
	if (TransformReported())
		return;
	TransformReported() = true;
	base::BrellAssert(1, "C2DVectorObject::Transform\n.v2d objects are disabled\nrendering will be skipped");
}

// A reused slot keeps its earlier lines and transform. Growing m_Instances can move every slot, so
// pointers from InstanceAt, GetInstance or GetMatrixPtr must not be kept across this call.
void C2DVectorObject::CreateInstance(SVectorInstanceHandle& handle)
{
	for (size_t i = 0; i < m_Instances.size(); ++i) {
		if (!m_Instances[i].inUse) {
			m_Instances[i].inUse = 1;
			handle.index = static_cast<int32_t>(i);
			return;
		}
	}
	S2DVectorInstance instance;
	instance.lines.reserve(kInitialCapacity);
	instance.inUse = 1;
	m_Instances.push_back(std::move(instance));
	handle.index = static_cast<int32_t>(m_Instances.size() - 1);
}

// The slot stays in m_Instances so that other indices stay valid; the handle becomes -1.
void C2DVectorObject::ReleaseInstance(SVectorInstanceHandle& handle)
{
	if (!InRange(handle.index))
		return;
	m_Instances[static_cast<size_t>(handle.index)].inUse = 0;
	handle.index = -1;
}

void C2DVectorObject::QueryInterface(long id, void** out)
{
	if (!out) {
		base::BrellAssert(1, "ppInterface is 0.");
		return;
	}
	*out = id == OBJECTINTERFACE_BASE ? static_cast<IObjectInterfaceBase*>(this) : nullptr;
}

void C2DVectorObject::GetObject(uint32_t* type, C2DVectorObject** object)
{
	if (type)
		*type = kV2DObjectType;
	if (object)
		*object = this;
}

// The object must come from Create2DVectorObject, and nothing may use it afterwards.
void C2DVectorObject::Destroy() { delete this; }

namespace {

SVectorInstanceHandle HandleOf(const gdb::T_SGP3DOBJECT* record)
{
	SVectorInstanceHandle handle;
	// A null record gives -1, which InRange rejects with a report.
	handle.index = record ? record->InstanceID : -1;
	return handle;
}

}  // namespace

// Depth and distance are unused. Queuing must happen each frame, because Render clears the queue.
void C2DVectorObject::Render(float, float, const TRecord* record) { QueueInstance(HandleOf(record)); }

base::_SMatrix* C2DVectorObject::GetMatrixPtr(const TRecord* record, base::EMatrixAccess)
{
	S2DVectorInstance* instance = GetInstance(HandleOf(record));
	return instance ? &instance->transform : nullptr;
}

void C2DVectorObject::Transform(const TRecord* record)
{
	const SVectorInstanceHandle handle = HandleOf(record);
	// Out of range, this passes null without a report, unlike GetInstance.
	Transform(handle.index >= 0 && handle.index < InstanceCount() ? InstanceAt(handle.index) : nullptr);
}

int C2DVectorObject::CreateInstance(TRecord* record)
{
	SVectorInstanceHandle handle;
	CreateInstance(handle);
	if (record)
		record->InstanceID = handle.index;
	return handle.index;
}

void C2DVectorObject::DeleteInstance(const TRecord* record)
{
	SVectorInstanceHandle handle = HandleOf(record);
	ReleaseInstance(handle);
}

void C2DVectorObject::GetObject(base::EFileFormat& type, void** object)
{
	type = base::FILEFORMAT_V2D;
	if (object)
		*object = this;
}

// Nothrow new: null when allocation fails.
C2DVectorObject* Create2DVectorObject() { return new (std::nothrow) C2DVectorObject(); }

IObjectInterfaceBase* Create2DVectorObjectInterface(IBrellMaterialManager*) { return Create2DVectorObject(); }
