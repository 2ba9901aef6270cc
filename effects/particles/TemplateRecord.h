// Reading the templates of particles and effects: a template property's
// record without a lock, and its fixed-size texts.
#pragma once

#include "base/String.h"
#include "engine/gdb/GameDataBase.h"

#include <cstring>

namespace ParticleSystem {

// The record of a template property of the type, read without a lock; null
// when the property is gone, of another type or too short.
template <class T>
const T* ReadTemplateRecord(gdb::PropertyId id, gdb::EGDB_DATATYPEFCC type)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db || !id || db->GetPropertyFCC(id) != type)
		return nullptr;
	int size = 0;
	const void* data = db->GetPropertyData(id, &size);
	return data && size >= static_cast<int>(sizeof(T)) ? static_cast<const T*>(data) : nullptr;
}

// A text member of a template, terminated within its size.
inline base::CString TemplateText(const char* member, size_t size)
{
	base::CString text;
	text.assign(member, static_cast<uint32_t>(strnlen(member, size)));
	return text;
}

}  // namespace ParticleSystem
