/*
 * Wraps a Bundlo file system that it owns from construction to destruction, plus at most one
 * pack-file writer that exists between OpenWriter and CloseWriter. Reading calls forward to the
 * file system and give a fixed fallback answer when the file system pointer is null. The
 * stdio-like calls forward to the handle they are given, and a null handle gives a fixed answer
 * instead. The writer is built over the file system's log, so the writer must be closed before the
 * file system is deleted.
 */
#include "bundlo/BundloContext.h"

#include "bundlo/FileSystem.h"
#include "bundlo/PackFileWriter.h"

#include <climits>

using Bundlo::IFileHandle;

namespace {
// The int answers of fread/fwrite cannot count more items than this.
size_t ClampItems(size_t itemCount) { return itemCount > INT_MAX ? static_cast<size_t>(INT_MAX) : itemCount; }
}  // namespace

// No writer exists until OpenWriter succeeds.
CBundloContext::CBundloContext() noexcept : m_pFileSystem(new Bundlo::CFileSystem), m_pWriter(nullptr) {}

CBundloContext::~CBundloContext()
{
	// The writer holds a pointer to the file system's log, so it is updated and freed before the
	// file system goes.
	CloseWriter();
	delete m_pFileSystem;
}

void CBundloContext::SetLogSink(BundloLogSink sink, void* user) noexcept
{
	if (m_pFileSystem)
		m_pFileSystem->Log().SetSink(sink, user);
}

bool CBundloContext::AddPackFile(const char* packPath) noexcept
{
	return m_pFileSystem && m_pFileSystem->AddPackFile(packPath);
}

int CBundloContext::AddSingleFilePath(const char* folderPath) noexcept
{
	// Without a file system this answers 1, whereas AddPackFile and AddPackFileChain answer false
	// and AddPackFilePath answers true.
	return m_pFileSystem ? m_pFileSystem->AddSingleFilePath(folderPath) : 1;
}

bool CBundloContext::AddPackFilePath(const char* prefix) noexcept
{
	return !m_pFileSystem || m_pFileSystem->AddPackFilePath(prefix);
}

bool CBundloContext::AddPackFileChain(const char* name) noexcept
{
	return m_pFileSystem && m_pFileSystem->AddPackFileChain(name);
}

int CBundloContext::GetNum() noexcept { return m_pFileSystem ? m_pFileSystem->GetNum() : 0; }

int CBundloContext::ClearFolder(const char* folderPath) noexcept
{
	return m_pFileSystem ? m_pFileSystem->ClearFolder(folderPath) : 0;
}

// Changing directory is the same call as ClearFolder on the file system.
int CBundloContext::ChangeDirectory(const char* folderPath) noexcept { return ClearFolder(folderPath); }

IFileHandle* CBundloContext::open(const char* name, uint32_t openMode) noexcept
{
	return m_pFileSystem ? m_pFileSystem->open(name, openMode) : nullptr;
}

int CBundloContext::fread(void* buffer, size_t itemSize, size_t itemCount, IFileHandle* handle) noexcept
{
	// The count is capped at INT_MAX before the handle reads, so the number of items read can be
	// returned as an int; a null handle reads nothing and answers 0.
	return handle ? static_cast<int>(handle->read(buffer, itemSize, ClampItems(itemCount))) : 0;
}

int CBundloContext::fwrite(const void* buffer, size_t itemSize, size_t itemCount, IFileHandle* handle) noexcept
{
	return handle ? static_cast<int>(handle->write(buffer, itemSize, ClampItems(itemCount))) : 0;
}

int CBundloContext::fseek(IFileHandle* handle, int32_t offset, int origin) noexcept
{
	// A null handle answers 1 here, and also from eof below, while getPos and getSize answer 0.
	return handle ? handle->seek(offset, origin) : 1;
}

int CBundloContext::eof(IFileHandle* handle) noexcept { return handle ? handle->eof() : 1; }
int64_t CBundloContext::getPos(IFileHandle* handle) noexcept { return handle ? handle->getPos() : 0; }
int64_t CBundloContext::getSize(IFileHandle* handle) noexcept { return handle ? handle->getSize() : 0; }

void CBundloContext::fclose(IFileHandle* handle) noexcept
{
	// Closing goes through the handle itself; a null handle is ignored.
	if (handle)
		handle->close();
}

uint32_t CBundloContext::GetFirstFile(FindFileData* record) noexcept
{
	// The answer is a position that GetNextFile takes to continue the walk; 0 without a file
	// system.
	return m_pFileSystem ? m_pFileSystem->GetFirstFile(record) : 0;
}

uint32_t CBundloContext::GetNextFile(uint32_t position, FindFileData* record) noexcept
{
	return m_pFileSystem ? m_pFileSystem->GetNextFile(position, record) : 0;
}

void CBundloContext::Trace() const noexcept
{
	if (m_pFileSystem)
		m_pFileSystem->Trace();
}

int CBundloContext::OpenWriter(const char* packPath, uint32_t flags) noexcept
{
	// Only one writer at a time: while one is open, or without a file system, this answers 0 and
	// leaves everything as it was.
	if (m_pWriter || !m_pFileSystem)
		return 0;
	m_pWriter = new Bundlo::CPackFileWriter(&m_pFileSystem->Log(), flags);
	// A writer whose pack cannot be opened is freed at once, so m_pWriter is only ever set to a
	// writer that opened.
	if (m_pWriter && !m_pWriter->Open(packPath)) {
		delete m_pWriter;
		m_pWriter = nullptr;
	}
	return m_pWriter ? 1 : 0;
}

void CBundloContext::CloseWriter() noexcept
{
	if (!m_pWriter)
		return;
	// Closing always runs Update on the writer before freeing it, and then clears the pointer, so
	// closing again or destroying the context does nothing more.
	m_pWriter->Update();
	delete m_pWriter;
	m_pWriter = nullptr;
}

int CBundloContext::WriterChangeDirectory(const char* folderPath) noexcept
{
	// Each writer call answers 0 when no writer is open.
	return m_pWriter ? m_pWriter->ChangeDirectory(folderPath) : 0;
}

int CBundloContext::WriterAddDirectory(const char* name) noexcept
{
	return m_pWriter ? m_pWriter->AddDirectory(name) : 0;
}

int CBundloContext::WriterAddFile(const char* entryName, const char* sourceFilePath, uint32_t mode) noexcept
{
	return m_pWriter ? m_pWriter->AddFile(entryName, sourceFilePath, mode) : 0;
}

int CBundloContext::WriterAddDeletedFile(const char* entryName) noexcept
{
	return m_pWriter ? m_pWriter->AddDeletedFile(entryName) : 0;
}

void CBundloContext::WriterUpdate() noexcept
{
	// Unlike CloseWriter, this keeps the writer open for more additions.
	if (m_pWriter)
		m_pWriter->Update();
}

int CBundloContext::DeleteFiles(const char*) noexcept { return 0; }
