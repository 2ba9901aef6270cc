#include "engine/standins/Scene.h"

#include "engine/standins/Journal.h"

IBlendingMgr::~IBlendingMgr() = default;

CBlendingMgr::CBlendingMgr()
{
	engine::standins::Note("CBlendingMgr::CBlendingMgr");
}

CBlendingMgr::~CBlendingMgr()
{
	engine::standins::Note("CBlendingMgr::~CBlendingMgr");
}

void CBlendingMgr::Advance(uint32_t)
{
	static bool logged = false;
	engine::standins::NoteRepeated("CBlendingMgr::Advance", logged);
}
