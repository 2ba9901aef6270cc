// Byte buffers through which terrain modification records are written and
// read: CBuffer over memory its user provides (it never grows), and
// CGrowingBuffer, which owns its memory and grows to exactly what is appended.
//
// Invariant: read position <= write position (the bytes in use) <= buffer
// size. Every failed check is reported through the engine assertion and
// leaves the buffer as it was. Main thread only.
#pragma once

#include <cstdint>

namespace tmf {

enum EBufferSeekMode : int32_t
{
	BUFFER_SEEK_SET = 0,      // from the start, at most the bytes in use
	BUFFER_SEEK_BACKWARD = 1, // back from the current position, at least 0
	BUFFER_SEEK_FORWARD = 2,  // on from the current position, within the bytes in use
};

class IBuffer
{
public:
	virtual bool Append(const void* data, uint32_t size) = 0;
	virtual void free() = 0;
	virtual uint32_t GetSize() const = 0;
	virtual bool Eof() const = 0;
	virtual bool IsReadOnly() const = 0;
	virtual bool Read(void* destination, uint32_t size) = 0;
	virtual void reset() = 0;
	virtual uint32_t Seek(EBufferSeekMode mode, uint32_t offset) = 0;
	virtual bool setup(void* buffer, uint32_t bufferSize, uint32_t bytesUsed, bool readOnly) = 0;
	virtual ~IBuffer() = default;
};

class CBuffer : public IBuffer
{
public:
	CBuffer() = default;
	CBuffer(void* buffer, uint32_t bufferSize, uint32_t bytesUsed, bool readOnly);
	CBuffer(const CBuffer&) = delete;
	CBuffer& operator=(const CBuffer&) = delete;
	// Leaves the memory alone: its user owns it.
	~CBuffer() override = default;

	bool Append(const void* data, uint32_t size) override;
	void free() override { delete this; }
	uint32_t GetSize() const override { return m_uWritePosition; }
	bool Eof() const override { return m_uReadPosition >= m_uWritePosition; }
	bool IsReadOnly() const override { return m_bReadOnly; }
	bool Read(void* destination, uint32_t size) override;
	void reset() override;
	uint32_t Seek(EBufferSeekMode mode, uint32_t offset) override;
	bool setup(void* buffer, uint32_t bufferSize, uint32_t bytesUsed, bool readOnly) override;

	uint32_t GetReadPosition() const { return m_uReadPosition; }

protected:
	uint8_t* GetBuffer() const { return m_pBuffer; }
	uint32_t GetBufferSize() const { return m_uBufferSize; }
	uint32_t GetWritePosition() const { return m_uWritePosition; }
	// Lowers the positions to the new size where they pass it.
	void SetBuffer(uint8_t* buffer, uint32_t size, bool readOnly);
	// At most the buffer size.
	void SetWritePosition(uint32_t position);

private:
	uint8_t* m_pBuffer = nullptr;
	uint32_t m_uBufferSize = 0;
	uint32_t m_uReadPosition = 0;
	uint32_t m_uWritePosition = 0;
	bool m_bReadOnly = true;
};

class CGrowingBuffer : public CBuffer
{
public:
	explicit CGrowingBuffer(bool readOnly);
	// Frees its memory.
	~CGrowingBuffer() override;

	// Grows to exactly the bytes in use plus size when they do not fit.
	bool Append(const void* data, uint32_t size) override;
};

}  // namespace tmf
