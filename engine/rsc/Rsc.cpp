/*
 * Implements resource file objects and their accessors, routing every read and write by the file's
 * position: through the registered pack context, through the file object's own memory for XML
 * files, or to the disk via CStdFileAccessor when no context is registered. CRsc::GetFileAccessor
 * chooses the route. CRscFileAccessor records it in m_pHandle for the context or m_bVirtualOpen
 * for memory, and each I/O method tests these in that order before falling back to the base
 * accessor. GetSize and IsWritable open a short-lived context handle and close it before they
 * return. EventHandler_dtRSC attaches a file object when a game-database property is initialised
 * and updates its name and position when the property changes.
 */
#include "engine/rsc/Rsc.h"

#include "bundlo/BundloContext.h"
#include "engine/App.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/RscSystem.h"
#include "engine/rsc/XMLFile.h"

#include <climits>
#include <cstring>

namespace rsc {

namespace {

constexpr int kOpenUnusedBit = 4;  // the accessor mode bit that asks the context to create

// The context's size as the int of IFile::GetSize: 0 for an error, at most INT_MAX.
int SizeOf(int64_t size)
{
	// A negative size is an error and becomes 0; 3000000000 is clamped to INT_MAX.
	if (size < 0)
		return 0;
	return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

CBundloContext* RegisteredContext()
{
	CCbsRscSystem* system = RegisteredRscSystem();
	// Null when no resource system is registered, which sends callers to the disk or memory
	// routes.
	return system ? system->GetPackFileSystem() : nullptr;
}

}  // namespace

// --- CRsc ---

CRsc::CRsc() = default;

CRsc::CRsc(const char* name, uint32_t position) : base::CStdFile(name), m_uPosition(position) {}

CRsc::~CRsc() = default;

const char* CRsc::ContextName(const char* name)
{
	if (!name)
		return "";
	// Only a leading '$' followed by '0' is dropped: "$0\\data\\a.xml" becomes "\\data\\a.xml".
	// The second character is read only after the first has matched '$', so an empty name is never
	// read past its end.
	return name[0] == '$' && name[1] == '0' ? name + 2 : name;
}

base::IFileAccessor* CRsc::GetFileAccessor()
{
	// Positions 0 to 2 always get an accessor; with no context it falls back to the disk.
	if (m_uPosition <= RSCPOS_CONTEXT2)
		return new CRscFileAccessor(this, RegisteredContext());
	// Positions 3 and 4 get a memory accessor only for XML data and are reported otherwise;
	// positions above 4 return null without a report.
	if (m_uPosition == RSCPOS_VIRTUAL || m_uPosition == RSCPOS_UNSUPPORTED) {
		if (GetDataFormat() == base::FILEFORMAT_XML)
			return new CRscFileAccessor(this, nullptr);
		app.BrellAssert(1, "unsupported resource position %d", static_cast<int>(m_uPosition));
	}
	return nullptr;
}

int CRsc::GetSize()
{
	if (m_uPosition == RSCPOS_VIRTUAL) {
		bio::CMemExtension* memory = GetMemExtension();
		return memory ? memory->available() : 0;
	}
	// For every position except 3, a registered context is asked directly, without building an
	// accessor.
	if (CBundloContext* context = RegisteredContext()) {
		Bundlo::IFileHandle* handle = context->open(ContextName(GetFileName()), Bundlo::kAccessRead);
		if (!handle) {
			app.BrellAssert(1, "CRsc::GetSize() [sorrel]: failed to obtain the file %s from the Pack File System Context.",
			                GetFileName());
			return 0;
		}
		const int size = SizeOf(context->getSize(handle));
		context->fclose(handle);
		return size;
	}
	// With no context, the size is found by seeking to the end, and the accessor is closed only if
	// this call opened it.
	base::IFileAccessor* accessor = GetFileAccessor();
	if (!accessor)
		return 0;
	int size = 0;
	const bool wasOpen = accessor->IsOpen();
	if (wasOpen || accessor->Open(base::FILEMODE_READ | base::FILEMODE_BINARY)) {
		if (accessor->Seek(base::SEEKPOS_END, 0))
			size = SizeOf(accessor->GetPos());
		if (!wasOpen)
			accessor->Close();
	}
	accessor->Release();
	return size;
}

bool CRsc::IsWritable()
{
	CBundloContext* context = RegisteredContext();
	if (!context)
		return false;
	Bundlo::IFileHandle* handle = context->open(ContextName(GetFileName()), Bundlo::kAccessRead);
	if (!handle) {
		app.BrellAssert(1, "CRsc::GetSize() [sorrel]: failed to obtain the file %s from the Pack File System Context.",
		                GetFileName());
		return false;
	}
	const bool writable = handle->isWritable();
	context->fclose(handle);
	return writable;
}

void CRsc::EventHandler_dtRSC(gdb::EgdbEvent event, void*, gdb::PropertyId id, long)
{
	// Only the events for initialisation and change are handled; all others are ignored.
	if (event != gdb::gdbEventInitialised && event != gdb::gdbEventChanged)
		return;
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db)
		return;
	// A silent lock: the unlock below fires no events of its own.
	auto* data = static_cast<gdb::T_RSC*>(db->Lock(id, nullptr, nullptr, gdb::kLockSilent));
	if (!data)
		return;
	// The Filename field is copied into a buffer one byte longer and terminated, since the field
	// can fill its whole size; name and position are both copied before Unlock.
	char name[sizeof data->Filename + 1];
	memcpy(name, data->Filename, sizeof data->Filename);
	name[sizeof data->Filename] = 0;
	const uint32_t position = data->Position;
	db->Unlock(id);

	if (event == gdb::gdbEventInitialised) {
		// The file type comes from the name's extension, and a new object always starts at
		// position 0; the property's position is applied only on a later change event.
		CRsc* file = ExtensionToFormat(name) == base::FILEFORMAT_XML ? new CXMLFile(name, true) : new CRsc(name, 0);
		if (!file)
			return;
		db->SetObject(id, file);
		// Release drops the reference taken by new, leaving the file object to the property that
		// owns it.
		file->Release();
		return;
	}
	// An attached object that is not a CRsc is left untouched.
	if (auto* file = dynamic_cast<CRsc*>(db->GetObject(id))) {
		file->SetFileName(name);
		file->SetMemPosition(position);
	}
}

// --- CRscFileAccessor ---

CRscFileAccessor::CRscFileAccessor(CRsc* file, CBundloContext* context)
	: base::CStdFileAccessor(file), m_pRsc(file), m_pContext(context)
{
	// The reference taken here keeps the file object alive as long as the accessor, and the
	// destructor releases it.
	if (m_pRsc)
		m_pRsc->AddRef();
}

CRscFileAccessor::~CRscFileAccessor()
{
	// Close runs first so that any context handle is closed while the file object is still
	// referenced.
	Close();
	if (m_pRsc)
		m_pRsc->Release();
}

bool CRscFileAccessor::IsVirtual() const
{
	return m_pRsc && m_pRsc->GetMemPosition() == RSCPOS_VIRTUAL;
}

// Later tests override earlier ones: WRITE gives write, the create bit gives create, UPDATE or
// APPEND gives read-write, and TEXT is added on top, so WRITE|APPEND|TEXT gives read-write with
// text.
uint32_t CRscFileAccessor::ContextAccess(int mode)
{
	uint32_t access = Bundlo::kAccessRead;
	if (mode & base::FILEMODE_WRITE)
		access = Bundlo::kAccessWrite;
	if (mode & kOpenUnusedBit)
		access = Bundlo::kAccessCreate;
	if (mode & (base::FILEMODE_UPDATE | base::FILEMODE_APPEND))
		access = Bundlo::kAccessReadWrite;
	if (mode & base::FILEMODE_TEXT)
		access |= Bundlo::kOpenText;
	return access;
}

bool CRscFileAccessor::Open(int mode)
{
	if (!m_pRsc)
		return false;
	// A second Open is reported and refused, so an open handle is never overwritten and lost.
	if (IsOpen()) {
		app.BrellAssert(1, "File has already been opened.");
		return false;
	}
	const uint32_t position = m_pRsc->GetMemPosition();
	if (position <= RSCPOS_CONTEXT2) {
		if (!m_pContext)
			return base::CStdFileAccessor::Open(mode);
		m_pHandle = m_pContext->open(CRsc::ContextName(m_pRsc->GetFileName()), ContextAccess(mode));
		// Append mode starts at the end; origin 2 is the end, as in Seek.
		if (m_pHandle && (mode & base::FILEMODE_APPEND))
			m_pContext->fseek(m_pHandle, 0, 2);
		return m_pHandle != nullptr;
	}
	if (position == RSCPOS_VIRTUAL) {
		auto* xml = dynamic_cast<CXMLFile*>(m_pRsc);
		if (xml && xml->GetDataFormat() == base::FILEFORMAT_XML) {
			m_bVirtualOpen = true;
			// Each memory open starts reading at offset 0.
			xml->offset(0);
			// Writing a file anew replaces its content, as on disk.
			if ((mode & base::FILEMODE_WRITE) && !(mode & (base::FILEMODE_READ | base::FILEMODE_APPEND | base::FILEMODE_UPDATE))) {
				xml->flush();
				xml->modify();
			}
			return true;
		}
	}
	// Reached for positions above 3 and for position 3 when the object is not a CXMLFile holding
	// XML data.
	app.BrellAssert(1, "unsupported resource position %d", static_cast<int>(position));
	return false;
}

bool CRscFileAccessor::IsOpen()
{
	return m_pHandle != nullptr || m_bVirtualOpen || base::CStdFileAccessor::IsOpen();
}

void CRscFileAccessor::Close()
{
	if (m_pHandle) {
		m_pContext->fclose(m_pHandle);
		m_pHandle = nullptr;
	}
	// All three routes are cleared, so IsOpen is false afterwards whichever route was open.
	m_bVirtualOpen = false;
	base::CStdFileAccessor::Close();
}

int CRscFileAccessor::Read(void* data, int count)
{
	if (!data || count <= 0)
		return 0;
	if (m_pHandle)
		return m_pContext->fread(data, 1, static_cast<size_t>(count), m_pHandle);
	if (m_bVirtualOpen) {
		auto* xml = dynamic_cast<CXMLFile*>(m_pRsc);
		return xml ? xml->Read(data, count) : 0;
	}
	return base::CStdFileAccessor::Read(data, count);
}

int CRscFileAccessor::Write(const void* data, int count)
{
	if (!data || count <= 0)
		return 0;
	if (m_pHandle)
		return m_pContext->fwrite(data, 1, static_cast<size_t>(count), m_pHandle);
	if (m_bVirtualOpen) {
		auto* xml = dynamic_cast<CXMLFile*>(m_pRsc);
		return xml ? xml->Write(data, count) : 0;
	}
	return base::CStdFileAccessor::Write(data, count);
}

int CRscFileAccessor::PutString(const char* text)
{
	if (!text)
		return 0;
	const size_t length = strlen(text);
	if (length == 0)
		return IsOpen() ? 1 : 0;
	// Write takes an int count, so longer texts are refused rather than cut short.
	if (length > static_cast<size_t>(INT_MAX))
		return 0;
	return Write(text, static_cast<int>(length)) == static_cast<int>(length) ? 1 : 0;
}

int CRscFileAccessor::GetString(char* buffer, int size)
{
	if (!buffer || size <= 0)
		return 0;
	int stored = 0;
	int got = 0;
	// Reads one byte at a time until a newline, a full buffer of size-1 characters or no more
	// data. '\r' is dropped and the newline is taken but not stored, so "ab\r\ncd" gives "ab" and
	// then "cd".
	while (stored < size - 1) {
		char c;
		if (Read(&c, 1) != 1)
			break;
		++got;
		if (c == '\n')
			break;
		if (c != '\r')
			buffer[stored++] = c;
	}
	buffer[stored] = 0;
	// Nothing left to read is a failure, so that line loops end.
	return got > 0 ? 1 : 0;
}

int CRscFileAccessor::Seek(base::ESeekPosition origin, int offset)
{
	if (m_pHandle) {
		int contextOrigin;
		switch (origin) {
		// The context's fseek takes 0, 1 and 2 for begin, current and end and returns 0 on
		// success.
		case base::SEEKPOS_BEGIN: contextOrigin = 0; break;
		case base::SEEKPOS_END: contextOrigin = 2; break;
		case base::SEEKPOS_CURRENT: contextOrigin = 1; break;
		default: return 0;
		}
		return m_pContext->fseek(m_pHandle, offset, contextOrigin) == 0 ? 1 : 0;
	}
	if (m_bVirtualOpen) {
		auto* xml = dynamic_cast<CXMLFile*>(m_pRsc);
		if (!xml)
			return 0;
		int64_t from;
		switch (origin) {
		case base::SEEKPOS_BEGIN: from = 0; break;
		// In memory the end is the available size: with 100 bytes, END and -10 go to 90, while a
		// target below 0 or above 100 is refused and the position is kept.
		case base::SEEKPOS_END: from = xml->available(); break;
		case base::SEEKPOS_CURRENT: from = xml->GetReadPosition(); break;
		default: return 0;
		}
		const int64_t target = from + offset;
		if (target < 0 || target > xml->available())
			return 0;
		xml->offset(static_cast<int>(target));
		return 1;
	}
	return base::CStdFileAccessor::Seek(origin, offset);
}

int64_t CRscFileAccessor::GetPos()
{
	if (m_pHandle)
		return m_pContext->getPos(m_pHandle);
	if (m_bVirtualOpen) {
		auto* xml = dynamic_cast<CXMLFile*>(m_pRsc);
		return xml ? xml->GetReadPosition() : 0;
	}
	return base::CStdFileAccessor::GetPos();
}

int CRscFileAccessor::SetPos(int64_t position)
{
	// Seek takes an int offset, so positions outside 0 to INT_MAX are refused.
	if (position < 0 || position > INT_MAX)
		return 0;
	return Seek(base::SEEKPOS_BEGIN, static_cast<int>(position));
}

bool CRscFileAccessor::Eof()
{
	if (m_pHandle)
		return m_pContext->eof(m_pHandle) != 0;
	if (m_bVirtualOpen) {
		auto* xml = dynamic_cast<CXMLFile*>(m_pRsc);
		// An open memory route without a CXMLFile counts as being at the end.
		return !xml || xml->Eof();
	}
	return base::CStdFileAccessor::Eof();
}

}  // namespace rsc
