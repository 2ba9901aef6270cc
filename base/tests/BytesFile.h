// A read-only file of bytes in memory under a name, for tests and fuzz
// targets that hand loaders a base::IFile: its data format follows the
// name's extension, its accessors read, seek and report the end as a disk
// file's do, and keep the file alive while they are open.
#pragma once

#include "base/File.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace basetest {

// Serves a fixed byte buffer through the IFile interface. Nothing can write to it, and every
// accessor reads the same vector owned here.
class CBytesFile : public base::IFile
{
public:
	// Takes the name and the bytes by value and moves them in, so callers can pass temporaries
	// without a second copy.
	CBytesFile(std::string name, std::vector<uint8_t> bytes)
	    : base::IFile(0x42595445), m_Name(std::move(name)), m_Bytes(std::move(bytes))
	{
	}
	// Copies every char of the string as a byte, embedded zero bytes included, so test data can be
	// written as string literals.
	CBytesFile(std::string name, const std::string& bytes)
	    : CBytesFile(std::move(name), std::vector<uint8_t>(bytes.begin(), bytes.end()))
	{
	}
	int GetAttributes() override { return base::FILEATTR_READABLE; }
	// Derived from the current name on every call, so SetFileName also changes the reported
	// format.
	base::EFileFormat GetDataFormat() override { return ExtensionToFormat(m_Name.c_str()); }
	bool IsWritable() override { return false; }
	// Only the very same object counts as equal; another buffer with the same name and bytes does
	// not.
	bool IsEqual(const IFile* other) override { return other == this; }
	// Each call makes a fresh accessor with its own position and open flag; the caller releases
	// it.
	base::IFileAccessor* GetFileAccessor() override { return new CAccessor(this); }
	int GetSize() override { return static_cast<int>(m_Bytes.size()); }
	// A null name is stored as the empty name.
	void SetFileName(const char* name) override { m_Name = name ? name : ""; }
	const char* GetFileName() const override { return m_Name.c_str(); }
	const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
	class CAccessor final : public base::IFileAccessor
	{
	public:
		// The accessor holds a reference on the file for its whole life, so the bytes it reads
		// stay valid.
		explicit CAccessor(CBytesFile* file) : m_pFile(file) { m_pFile->AddRef(); }
		~CAccessor() override { m_pFile->Release(); }
		base::EFileFormat GetDataFormat() override { return m_pFile->GetDataFormat(); }
		bool Open(int mode) override
		{
			// Any mode with the write bit fails and leaves the accessor closed. The position goes
			// back to 0 on each call, even a failing one.
			m_bOpen = (mode & base::FILEMODE_WRITE) == 0;
			m_uPosition = 0;
			return m_bOpen;
		}
		bool IsOpen() override { return m_bOpen; }
		void Close() override { m_bOpen = false; }
		int PutString(const char*) override { return 0; }
		int GetString(char*, int) override { return 0; }
		int Write(const void*, int) override { return 0; }
		int Read(void* data, int count) override
		{
			const std::vector<uint8_t>& bytes = m_pFile->Bytes();
			// A closed accessor, a non-positive count or a position at or past the end all read
			// nothing.
			if (!m_bOpen || count <= 0 || m_uPosition >= bytes.size())
				return 0;
			// Copies at most what is left: with 10 bytes, position 8 and count 5, n is 2 and the
			// position ends at 10.
			const size_t n = std::min(static_cast<size_t>(count), bytes.size() - m_uPosition);
			std::memcpy(data, bytes.data() + m_uPosition, n);
			m_uPosition += n;
			return static_cast<int>(n);
		}
		int Seek(base::ESeekPosition origin, int offset) override
		{
			const int64_t size = static_cast<int64_t>(m_pFile->Bytes().size());
			const int64_t to = origin == base::SEEKPOS_BEGIN ? offset
			                   : origin == base::SEEKPOS_END ? size - offset
			                                                 : static_cast<int64_t>(m_uPosition) + offset;
			// A target before 0 or past the size is refused with 0 and leaves the position where
			// it was. A target equal to the size is allowed.
			if (to < 0 || to > size)
				return 0;
			m_uPosition = static_cast<size_t>(to);
			return 1;
		}
		int64_t GetPos() override { return static_cast<int64_t>(m_uPosition); }
		int GetSize() override { return static_cast<int>(m_pFile->Bytes().size()); }
		int SetPos(int64_t position) override
		{
			// Clamps instead of refusing: with 10 bytes, -5 gives 0 and 20 gives 10, and the call
			// always reports 1.
			m_uPosition = static_cast<size_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(m_pFile->Bytes().size())));
			return 1;
		}
		// True at the end even before any read has hit it, for example right after SetPos to the
		// size.
		bool Eof() override { return m_uPosition >= m_pFile->Bytes().size(); }

	private:
		CBytesFile* m_pFile;
		size_t m_uPosition = 0;
		bool m_bOpen = false;
	};

	std::string m_Name;
	std::vector<uint8_t> m_Bytes;
};

}  // namespace basetest
