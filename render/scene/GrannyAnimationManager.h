// The skinned animation manager (object factory id 15): every animation
// file (".gr2", binary glTF) is read once and its first animation handed
// out by name or index to every instance that plays it. Entries are named
// by the file's base name (no folder, no extension; at most 63 characters)
// and found without regard to case; the bytes come from the resource group
// "Animations" under that name.
//
// A file that changes is read again (OnFileChanged). The file read before
// stays alive until the manager goes, so controls that still play its
// animation keep sampling it until they end; callers ask again for the new
// animation. A reload that fails leaves the entry answering null until a
// later one succeeds. Main thread only; no lock.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/File.h"
#include "platform/granny/Granny.h"

namespace rsc {
class ICbsRscSystem;
}

constexpr int kGrannyAnimationNameChars = 63;

class CGrannyAnimationManager : public base::IBCom, public base::IFileChangeListener
{
public:
	CGrannyAnimationManager();
	~CGrannyAnimationManager() override;

	// The index of the new entry, -1 when its animation could not be read.
	virtual int AddAnimation(base::IFile* file);
	virtual const granny::animation* GetAnimationByName(const char* name);
	// Null past the count or while the entry's file could not be read.
	virtual const granny::animation* GetAnimation(unsigned index);
	virtual int GetAnimationCount();
	// The first entry of the name (letter case ignored), -1 (logged) when
	// there is none.
	virtual int FindAnimation(const char* name);
	// "NoAni" past the count.
	virtual const char* GetAnimationName(unsigned index);

	void OnFileChanged(base::IFile* file, unsigned long time) override;

private:
	struct SEntry
	{
		granny::file* file;
		const granny::animation* animation;
		char name[kGrannyAnimationNameChars + 1];
		base::IFile* source;  // not owned: the file whose changes are watched
	};
	bool LoadEntry(SEntry& entry);

	rsc::ICbsRscSystem* m_pResources = nullptr;
	base::TArray<SEntry> m_Entries;
	// Files replaced by a reload, kept for the controls that still play them.
	base::TArray<granny::file*> m_Retired;
};
