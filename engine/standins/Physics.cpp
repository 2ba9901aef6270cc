/*
 * Holds one universe object for the whole process, built on the first call to MCUniverse and
 * handed out by GetMCUniverse. That one object serves as universe, as object and as command
 * target, and keeps what it is given (output, user data, sphere time, command texts) for later
 * reading; most calls are logged to the journal. The four collision-sphere lists keep only a
 * radius and the last time passed to them. Reset puts every field back to its initial value.
 */
#include "engine/standins/Physics.h"

#include "engine/standins/Journal.h"

using engine::standins::Note;
using engine::standins::NoteRepeated;
using engine::standins::NoteWith;

IMCRenderer::~IMCRenderer() = default;

IMCUniverse* GetMCUniverse()
{
	Note("GetMCUniverse");
	return &engine::standins::MCUniverse();
}

namespace engine::standins {

CMCUniverse& MCUniverse()
{
	static CMCUniverse universe;
	return universe;
}

void* CMCUniverse::QueryInterface(int id)
{
	NoteWith("IMCUniverse::QueryInterface", "(%d)", id);
	// The static_cast moves the pointer to the IMCCommandTarget base inside the object, so a
	// caller that casts the void* back to IMCCommandTarget* reaches that base; a plain this would
	// point at the IMCUniverse base.
	return id == kCommandTargetId ? static_cast<IMCCommandTarget*>(this) : nullptr;
}

void CMCUniverse::SetOutput(IMCOutput* output)
{
	Note("IMCUniverse::SetOutput");
	m_pOutput = output;
}

IMCCollisionSphereList* CMCUniverse::GetCollisionSphereList(int index)
{
	NoteWith("IMCUniverse::GetCollisionSphereList", "(%d)", index);
	// Indices such as -1 or 4 give null.
	return index >= 0 && index < kCollisionSphereLists ? &m_Lists[index] : nullptr;
}

void CMCUniverse::SetCollisionSphereParam(unsigned long timeMs)
{
	static bool logged = false;
	NoteRepeated("IMCUniverse::SetCollisionSphereParam", logged);
	m_ulSphereTime = timeMs;
	for (CSphereList& list : m_Lists)
		list.Update(static_cast<unsigned>(timeMs));
}

void CMCUniverse::Shutdown()
{
	Note("IMCUniverse::Shutdown");
}

void CMCUniverse::SetUserData(void* data)
{
	Note("CMCObject::SetUserData");
	m_pUserData = data;
}

int CMCUniverse::ExecuteCommand(const char* text, int)
{
	NoteWith("IMCCommandTarget::ExecuteCommand", "(\"%s\") -> %d", text ? text : "", m_iCommandResult);
	// A null text is stored as an empty string, so GetCommands holds one entry per call.
	m_Commands.emplace_back(text ? text : "");
	return m_iCommandResult;
}

void CMCUniverse::Reset()
{
	for (CSphereList& list : m_Lists)
		list = CSphereList();
	m_pOutput = nullptr;
	m_pUserData = nullptr;
	m_ulSphereTime = 0;
	m_iCommandResult = 1;
	m_Commands.clear();
}

void CMCUniverse::CSphereList::SetCreateMaxRadius(float radius)
{
	NoteWith("IMCCollisionSphereList::SetCreateMaxRadius", "(%g)", static_cast<double>(radius));
	m_fMaxRadius = radius;
}

}  // namespace engine::standins
