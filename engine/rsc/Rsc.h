// The file object of a resource and its accessor.
//
// A rsc::CRsc names one content file by its engine path ("$0\..."). Where its
// bytes come from is its resource position: 0 to 2 through the resource
// system's pack context (a mounted pack or the mounted install folder),
// 3 from the file object's own memory (XML files only, rsc::CXMLFile).
// Accessors (rsc::CRscFileAccessor) hold a reference on their file object and
// borrow the pack context of the resource system that exists when they are
// made; they must be released before that resource system is destroyed.
//
// File objects are attached to the game-database properties of data type
// "rsc " by CRsc::EventHandler_dtRSC; the property owns its file object.
// Main thread only.
#pragma once

#include "base/File.h"
#include "engine/gdb/GdbTypes.h"

#include <cstdint>

class CBundloContext;

namespace Bundlo {
class IFileHandle;
}

namespace rsc {

// Where a resource's bytes come from.
enum ERscPosition : uint32_t
{
	RSCPOS_CONTEXT = 0,      // 0, 1 and 2: through the pack context
	RSCPOS_PHYSICAL = 1,
	RSCPOS_CONTEXT2 = 2,
	RSCPOS_VIRTUAL = 3,      // the file object's memory (XML files)
	RSCPOS_UNSUPPORTED = 4,  // above 4: no accessor at all
};

class CRsc : public base::CStdFile
{
public:
	CRsc();
	CRsc(const char* name, uint32_t position);
	~CRsc() override;

	bool IsWritable() override;
	base::IFileAccessor* GetFileAccessor() override;
	// The size of the file in the pack context; for a virtual file the size
	// of its memory, which is what the XML reader reads through the accessor.
	int GetSize() override;

	uint32_t GetMemPosition() const { return m_uPosition; }
	void SetMemPosition(uint32_t position) { m_uPosition = position; }

	// The handler of data type "rsc ": event 2 attaches a new file object to
	// the property, event 1 gives it the property's file name and position.
	static void EventHandler_dtRSC(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);

	// The name as the pack context takes it: a leading "$0" dropped.
	static const char* ContextName(const char* name);

protected:
	uint32_t m_uPosition = RSCPOS_CONTEXT;
};

class CRscFileAccessor : public base::CStdFileAccessor
{
public:
	// Takes a reference on file; context may be null (virtual files, or no
	// resource system), and then the disk is used as CStdFileAccessor does.
	CRscFileAccessor(CRsc* file, CBundloContext* context);
	~CRscFileAccessor() override;

	bool Open(int mode) override;
	bool IsOpen() override;
	void Close() override;
	int PutString(const char* text) override;
	int GetString(char* buffer, int size) override;
	int Write(const void* data, int count) override;
	int Read(void* data, int count) override;
	// 1 on success, 0 when the position could not be set.
	int Seek(base::ESeekPosition origin, int offset) override;
	int64_t GetPos() override;
	int SetPos(int64_t position) override;
	bool Eof() override;

	// The pack context's access for accessor mode bits.
	static uint32_t ContextAccess(int mode);

private:
	bool IsVirtual() const;

	CRsc* m_pRsc;
	CBundloContext* m_pContext;
	Bundlo::IFileHandle* m_pHandle = nullptr;
	bool m_bVirtualOpen = false;
};

}  // namespace rsc
