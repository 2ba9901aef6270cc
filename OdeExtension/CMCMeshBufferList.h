// A mesh buffer list (see MCMeshBufferList.h for what this part of it holds).
#pragma once

#include "OdeExtension/MCMeshBufferList.h"

class CMCMeshBufferList : public CMCObject, public IMCMeshBufferList
{
public:
	CMCMeshBufferList();
	~CMCMeshBufferList() override;

	CMCObject* GetObject() override { return this; }
	void Delete() override { delete this; }
	void* QueryInterface(int) override { return nullptr; }
	IMCMeshBuffer** GetBufferTable() override { return m_Buffers; }
	int GetRevision() override { return m_Revision; }
	int GetBufferCount() override { return m_BufferCount; }
	uint32_t GetRenderFlags() override;
	void SetRenderFlags(uint32_t bits) override;
	void ClearRenderFlags(uint32_t bits) override;
	bool HasRenderFlags(uint32_t bits) override;

	int GetInstance() const { return m_Instance; }

private:
	int m_BufferCount = 0;
	int m_Revision = 0;
	int m_Instance;
	IMCMeshBuffer* m_Buffers[kBufferSlots] = {};
};
