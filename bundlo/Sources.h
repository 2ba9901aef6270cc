// The sources of a file system: mounted pack archives and disk folders.
// Each source owns its tree and has a current folder of its own.
#pragma once

#include "bundlo/BundloContext.h"
#include "bundlo/BundloLog.h"
#include "bundlo/FolderTree.h"
#include "bundlo/PackFormat.h"
#include "bundlo/Pooled.h"

namespace Bundlo {

class ISource : public CPooled
{
public:
	explicit ISource(CBundloLog* log) : m_pLog(log) {}

	// Builds the tree. A pack source answers whether the file was a readable
	// pack; a folder source answers false and is used all the same.
	virtual bool mount(const char* path) = 0;
	// A new open handle for the name, or null.
	virtual IFileHandle* open(const CFileName& name, uint32_t openMode) = 0;
	// Forwarders to a handle; the file system does not call them.
	virtual size_t read(void* buffer, size_t itemSize, size_t itemCount, IFileHandle* handle);
	virtual int seek(IFileHandle* handle, int32_t offset, int origin);
	virtual int seekHandle(IFileHandle* handle, int32_t offset, int origin);
	virtual void close(IFileHandle* handle);
	virtual ~ISource();

	// The POSIX path of the pack file that handles read from (null for a folder).
	virtual const char* StreamPath() const { return nullptr; }

	SFolderNode* Root() const { return m_pRoot; }
	SFolderNode* Current() const { return m_pCurrent; }
	// Sets the current folder when the path resolves from it.
	bool SetCurrent(const CFolderPath& path);
	SFileEntry* Find(const CFileName& name) const { return m_pRoot ? name.Find(m_pRoot, m_pCurrent) : nullptr; }
	CBundloLog* Log() const { return m_pLog; }

protected:
	void SetRoot(SFolderNode* root);

	CBundloLog* m_pLog;
	SFolderNode* m_pRoot = nullptr;
	SFolderNode* m_pCurrent = nullptr;
};

class CPackSource : public ISource
{
public:
	using ISource::ISource;
	bool mount(const char* path) override;
	IFileHandle* open(const CFileName& name, uint32_t openMode) override;
	const char* StreamPath() const override { return m_sPosixPath.c_str(); }

	const SPackHeader& Header() const { return m_Header; }
	const CPoolString& Path() const { return m_sPath; }

protected:
	// Reads header and directory from an open pack file into a new tree; a
	// malformed pack is reported and leaves no tree.
	bool ReadTree(FILE* file);
	void SetPath(const char* path);

	CPoolString m_sPath;
	CPoolString m_sPosixPath;
	SPackHeader m_Header;
};

class CFolderSource : public ISource
{
public:
	using ISource::ISource;
	bool mount(const char* path) override;
	IFileHandle* open(const CFileName& name, uint32_t openMode) override;

private:
	void ReadFolder(SFolderNode* folder);
};

}  // namespace Bundlo
