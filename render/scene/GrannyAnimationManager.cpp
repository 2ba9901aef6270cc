/*
 * Loads skinned animation files through the resource system, one entry per added file, and serves
 * the first animation of each by index or by name. AddAnimation derives the entry name from the
 * file's path. LoadEntry fetches and parses the bytes and picks the animation, and the lookups
 * read the resulting entry array. OnFileChanged runs LoadEntry again for entries that watch the
 * changed file, moving the replaced parsed file to a retired list instead of freeing it. The
 * destructor frees entries and retired files alike, then releases the resource system it queried.
 */
#include "render/scene/GrannyAnimationManager.h"

#include "base/Assert.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/rsc/RscSystem.h"
#include "render/scene/GrannyMesh.h"
#include "render/scene/ObjectGrannyFile.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr int kExtensionChars = 4;

}  // namespace

CGrannyAnimationManager::CGrannyAnimationManager() : m_Entries(16), m_Retired(16) {}

CGrannyAnimationManager::~CGrannyAnimationManager()
{
	for (SEntry& entry : m_Entries)
		granny::FreeFile(entry.file);
	for (granny::file* file : m_Retired)
		granny::FreeFile(file);
	CObjectGrannyFile::ReportAllocations(true);
	if (m_pResources)
		m_pResources->Release();
}

// The name is the text after the last backslash minus its last four characters, so
// "anims\walk.gr2" gives "walk". Only a backslash separates folders. A name shorter than four
// characters becomes empty, and a name over 63 characters is cut to 63 after a report.
int CGrannyAnimationManager::AddAnimation(base::IFile* file)
{
	if (!file)
		return -1;
	SEntry entry{};
	const char* path = file->GetFileName();
	if (!path)
		path = "";
	const char* slash = std::strrchr(path, '\\');
	const char* start = slash ? slash + 1 : path;
	size_t length = std::strlen(start);
	length = length >= size_t(kExtensionChars) ? length - kExtensionChars : 0;
	if (length >= size_t(kGrannyAnimationNameChars))
	{
		base::BrellAssert(1, "CGrannyAnimationManager::AddAnimation STRING OVERFLOW!");
		length = kGrannyAnimationNameChars;
	}
	std::memcpy(entry.name, start, length);
	entry.name[length] = 0;
	// A failed load frees whatever file LoadEntry managed to read and adds no entry, so indices
	// stay dense.
	if (!LoadEntry(entry))
	{
		granny::FreeFile(entry.file);
		return -1;
	}
	entry.source = file;
	m_Entries.Add(entry);
	// Watching starts only once the entry is in the array, so OnFileChanged can find it.
	file->AddFileChangeListener(this);
	return int(m_Entries.GetSize()) - 1;
}

// Clears the entry's file and animation first, so on failure both are null unless a file was read
// but proved unusable, which the caller frees. The resource system is queried on first need and
// cached.
bool CGrannyAnimationManager::LoadEntry(SEntry& entry)
{
	entry.file = nullptr;
	entry.animation = nullptr;
	if (!m_pResources)
		m_pResources = base::QueryRegistered<rsc::ICbsRscSystem>(base::IID_RSCSYSTEM, "CGrannyAnimationManager");
	if (!m_pResources)
	{
		base::BrellAssert(1, "Can't get resource system");
		return false;
	}
	// Resource names carry their extension: the name as it is, then with
	// the animation files' ".gr2".
	base::IFile* file = m_pResources->GetFile("Animations", entry.name, nullptr);
	if (!file)
	{
		char withExtension[kGrannyAnimationNameChars + 8];
		std::snprintf(withExtension, sizeof withExtension, "%s.gr2", entry.name);
		file = m_pResources->GetFile("Animations", withExtension, nullptr);
	}
	if (!file)
	{
		logging.Log(base::LOG_INFO, "CGrannyAnimationManager::LoadAnimation() %s failed, file does not exist !",
		            entry.name);
		return false;
	}
	entry.file = gr2::ReadGrannyFromMemory(file);
	if (!entry.file)
	{
		logging.Log(base::LOG_INFO, "CGrannyAnimationManager::LoadAnimation() %s failed, couldn't read from memory !",
		            entry.name);
		return false;
	}
	granny::file_info* info = granny::GetFileInfo(entry.file);
	if (!info)
	{
		logging.Log(base::LOG_INFO, "CGrannyAnimationManager::LoadAnimation() %s failed, can't get fileinfo !",
		            entry.name);
		return false;
	}
	// Basis conversion runs on the parsed file before the animation pointer is taken.
	gr2::ApplyBasisConversion(info);
	base::BrellAssert(info->TrackGroupCount != 1, "Multiple trackgroups in %s", entry.name);
	entry.animation = info->AnimationCount > 0 ? info->Animations[0] : nullptr;
	return entry.animation != nullptr;
}

const granny::animation* CGrannyAnimationManager::GetAnimationByName(const char* name)
{
	const int index = FindAnimation(name);
	return index < 0 ? nullptr : GetAnimation(unsigned(index));
}

const granny::animation* CGrannyAnimationManager::GetAnimation(unsigned index)
{
	return index < m_Entries.GetSize() ? m_Entries[index].animation : nullptr;
}

int CGrannyAnimationManager::GetAnimationCount()
{
	return int(m_Entries.GetSize());
}

// A linear scan in insertion order; a null name matches nothing.
int CGrannyAnimationManager::FindAnimation(const char* name)
{
	for (uint32_t i = 0; name && i < m_Entries.GetSize(); ++i)
		if (strcasecmp(m_Entries[i].name, name) == 0)
			return int(i);
	logging.Log(base::LOG_INFO, "CGrannyAnimationManager: Animation not found %s", name ? name : "");
	return -1;
}

const char* CGrannyAnimationManager::GetAnimationName(unsigned index)
{
	return index < m_Entries.GetSize() ? m_Entries[index].name : "NoAni";
}

// Reloads every entry whose source is the changed file; a null file matches none. The old parsed
// file is retired rather than freed because controls may still sample it.
void CGrannyAnimationManager::OnFileChanged(base::IFile* file, unsigned long)
{
	for (SEntry& entry : m_Entries)
	{
		if (entry.source != file || !file)
			continue;
		if (entry.file)
			m_Retired.Add(entry.file);
		if (!LoadEntry(entry))
		{
			// Neither the file that failed nor its animation is handed out.
			granny::FreeFile(entry.file);
			entry.file = nullptr;
			entry.animation = nullptr;
		}
		logging.Log(base::LOG_INFO, "CGrannyAnimationManager: reloaded '%s'", entry.name);
	}
}
