#include "OdeExtension/CMCMeshBufferList.h"

namespace {

// One word of switches shared by every list.
uint32_t s_RenderFlags = 0;
int s_Instances = 0;

}  // namespace

CMCMeshBufferList::CMCMeshBufferList() : m_Instance(s_Instances++) {}

CMCMeshBufferList::~CMCMeshBufferList() = default;

uint32_t CMCMeshBufferList::GetRenderFlags()
{
	return s_RenderFlags;
}

void CMCMeshBufferList::SetRenderFlags(uint32_t bits)
{
	s_RenderFlags |= bits;
}

void CMCMeshBufferList::ClearRenderFlags(uint32_t bits)
{
	s_RenderFlags &= ~bits;
}

bool CMCMeshBufferList::HasRenderFlags(uint32_t bits)
{
	return (s_RenderFlags & bits) == bits;
}
