// Vector models (".v2d", file format 7): 3D objects made only of coloured
// lines, one "x1,y1,z1,x2,y2,z2,w,AARRGGBB" line per record ("#" starts a
// comment), with instance slots that can be queued with the vector drawing
// system for the current frame.
//
// Placing instances is switched off: Transform only reports, once per run,
// that .v2d objects are disabled, so instances hold no lines and queued
// instances draw nothing. Models still load and instances are managed.
//
// Input from mods is taken as it comes, but safely: fields a line does not
// supply are 0, the colour keeps its low 32 bits, and lines with a non-finite
// coordinate are dropped.
// Main thread only.
#pragma once

#include "base/File.h"
#include "effects/vector/VectorSystem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kV2DLineChars = 300;       // a line is read in pieces of 299 characters
constexpr uint32_t kV2DObjectType = 7;   // the object type GetObject answers
constexpr unsigned kBasicObjectInterface = 1;

// The caller's record of an instance: its fourth 32-bit field is the index.
struct SVectorInstanceHandle
{
	uint32_t words[3] = {};
	int32_t index = -1;
};

class C2DVectorObject
{
public:
	C2DVectorObject();
	~C2DVectorObject();
	C2DVectorObject(const C2DVectorObject&) = delete;
	C2DVectorObject& operator=(const C2DVectorObject&) = delete;

	// Reads the model; true (malformed lines are taken as they parse).
	bool Load(base::IFile* file);
	// The same from bytes of a file.
	bool LoadBytes(const char* data, size_t size);

	// Queues the handle's instance with the vector system (object 6).
	void QueueInstance(const SVectorInstanceHandle& handle);
	// The instance of the handle, null (reported) for an index out of range.
	S2DVectorInstance* GetInstance(const SVectorInstanceHandle& handle);
	// Reports once per run that .v2d objects are disabled.
	void Transform(S2DVectorInstance* instance);
	// The first free slot, or a new one; its index goes into the handle.
	void CreateInstance(SVectorInstanceHandle& handle);
	void ReleaseInstance(SVectorInstanceHandle& handle);
	// Id 1 answers the object itself; "ppInterface is 0." for a null out.
	void QueryInterface(unsigned id, void** out);
	void GetObject(uint32_t* type, C2DVectorObject** object);
	// Destroys and frees the object.
	void Destroy();

	const std::vector<SLineRecord>& Lines() const { return m_Lines; }
	int InstanceCount() const { return static_cast<int>(m_Instances.size()); }
	S2DVectorInstance* InstanceAt(int index) { return &m_Instances[static_cast<size_t>(index)]; }

	// Whether Transform has reported (for tests: once per run).
	static bool& TransformReported();

private:
	void ParseLine(const char* line);
	bool InRange(int index) const;

	std::vector<SLineRecord> m_Lines;
	std::vector<S2DVectorInstance> m_Instances;
};

// The scene's creator of type 7: a new object, null when it cannot be made.
C2DVectorObject* Create2DVectorObject();
