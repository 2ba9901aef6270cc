#include "ui/tests/UiTestFiles.h"

#include <algorithm>
#include <cstring>

namespace uitest {

namespace {

// --- Files of bytes ---

class CBytesAccessor final : public base::IFileAccessor
{
public:
	explicit CBytesAccessor(CBytesFile* file) : m_pFile(file) { m_pFile->AddRef(); }
	~CBytesAccessor() override { m_pFile->Release(); }
	base::EFileFormat GetDataFormat() override { return m_pFile->GetDataFormat(); }
	bool Open(int mode) override
	{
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
		const std::string& bytes = m_pFile->Bytes();
		if (!m_bOpen || count <= 0 || m_uPosition >= bytes.size())
			return 0;
		const size_t n = std::min(static_cast<size_t>(count), bytes.size() - m_uPosition);
		memcpy(data, bytes.data() + m_uPosition, n);
		m_uPosition += n;
		return static_cast<int>(n);
	}
	int Seek(base::ESeekPosition origin, int offset) override
	{
		const int64_t size = static_cast<int64_t>(m_pFile->Bytes().size());
		int64_t to = origin == base::SEEKPOS_BEGIN ? offset : origin == base::SEEKPOS_END ? size - offset : static_cast<int64_t>(m_uPosition) + offset;
		if (to < 0 || to > size)
			return 0;
		m_uPosition = static_cast<size_t>(to);
		return 1;
	}
	int64_t GetPos() override { return static_cast<int64_t>(m_uPosition); }
	int GetSize() override { return static_cast<int>(m_pFile->Bytes().size()); }
	int SetPos(int64_t position) override { return Seek(base::SEEKPOS_BEGIN, static_cast<int>(position)); }
	bool Eof() override { return m_uPosition >= m_pFile->Bytes().size(); }

private:
	CBytesFile* m_pFile;
	size_t m_uPosition = 0;
	bool m_bOpen = false;
};

}  // namespace

// --- CBytesFile, CFileSource ---

CBytesFile::CBytesFile(std::string name, std::string bytes) : base::IFile(0x42595445), m_Name(std::move(name)), m_Bytes(std::move(bytes)) {}

base::IFileAccessor* CBytesFile::GetFileAccessor() { return new CBytesAccessor(this); }

CFileSource::~CFileSource()
{
	for (auto& entry : m_Files)
		entry.second->Release();
}

base::IFile* CFileSource::Open(const char* group, const char* name)
{
	const std::string key = std::string(group) + "/" + name;
	opened.push_back(key);
	const auto it = m_Files.find(key);
	return it == m_Files.end() ? nullptr : it->second;
}

void CFileSource::Add(const std::string& group, const std::string& name, const std::string& bytes, const std::string& fileName)
{
	base::IFile*& file = m_Files[group + "/" + name];
	if (file)
		file->Release();
	file = new CBytesFile(fileName.empty() ? name : fileName, bytes);
}

std::vector<uint32_t> FramedPicture(int width, int height, const std::vector<SBox>& boxes, uint32_t background)
{
	std::vector<uint32_t> p(static_cast<size_t>(width) * static_cast<size_t>(height), background);
	for (const SBox& b : boxes) {
		const int w = b.interiorW + 2, h = b.interiorH + 2;
		for (int y = 0; y < h; ++y)
			for (int x = 0; x < w; ++x) {
				const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
				if (b.x + x < width && b.y + y < height)
					p[static_cast<size_t>(b.y + y) * width + b.x + x] = frame ? 0xFFFF00FF : b.fill;
			}
	}
	return p;
}

std::string TGAFile(int width, int height, const std::vector<uint32_t>& picture)
{
	std::string file(18, '\0');
	file[2] = 2;
	file[12] = static_cast<char>(width & 0xFF);
	file[13] = static_cast<char>(width >> 8);
	file[14] = static_cast<char>(height & 0xFF);
	file[15] = static_cast<char>(height >> 8);
	file[16] = 32;
	file[17] = 0x28;
	for (uint32_t p : picture)
		for (int i = 0; i < 4; ++i)
			file.push_back(static_cast<char>(p >> (8 * i)));
	return file;
}

std::string Description(const std::vector<std::string>& lines)
{
	std::string text;
	for (const std::string& line : lines)
		text += line + "\r\n";
	return text;
}

}  // namespace uitest
