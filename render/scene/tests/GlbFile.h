// A file of bytes in memory under a name, for the skinned model tests and
// the glTF fuzz target.
#pragma once

#include "base/File.h"

#include <cstdint>
#include <string>
#include <vector>

namespace grannytest {

// Bytes in memory under a name; the data format follows the extension.
class CGlbFile : public base::IFile
{
public:
	CGlbFile(std::string name, std::vector<uint8_t> bytes);
	int GetAttributes() override { return base::FILEATTR_READABLE; }
	base::EFileFormat GetDataFormat() override { return ExtensionToFormat(m_Name.c_str()); }
	bool IsWritable() override { return false; }
	bool IsEqual(const IFile* other) override { return other == this; }
	base::IFileAccessor* GetFileAccessor() override;
	int GetSize() override { return static_cast<int>(m_Bytes.size()); }
	void SetFileName(const char* name) override { m_Name = name ? name : ""; }
	const char* GetFileName() const override { return m_Name.c_str(); }
	const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
	std::string m_Name;
	std::vector<uint8_t> m_Bytes;
};

}  // namespace grannytest
