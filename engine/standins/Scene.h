// Stand-in of the 3D scene: the scene renderer IBrell3D with the managers it
// registers, the scene graph parser and the blending manager.
//
// IBrell3D::CreateSingleton makes and registers the device layer's texture
// manager (id 10) and material manager (14), and neutral components for the
// animation manager (15) and two further managers (16, 17); DeleteSingleton
// unregisters and deletes them. While the parser lives, content resources
// of the folders "effects" and "textures" become device effects (by the code
// of their first four characters) and textures of the texture manager. The
// loading screens draw nothing; the scene offset stays (0, 0, 0). The
// singleton accessors of ISceneGraphParser and IBlendingMgr belong to the
// engine core (engine/Singletons.h). Main thread only.
//
// The billboard renderer's interface is here as far as the effects use it;
// the stand-in CBrellBillboardRenderer keeps nothing and draws nothing. The
// scene renderer sees every box (IsBoxVisible), hands out one such renderer
// as the scene's shared one and keeps no pre-transformed objects.
#pragma once

#include "base/Com.h"
#include "base/Matrix.h"
#include "base/Vector3D.h"

#include <cstdint>

class CPostFX;
class IBrellTexture;
namespace gdb {
class IGameDataBase;
}

// Camera-facing quads and loose faces collected in batches and drawn sorted;
// in direct-flush mode each batch becomes a segment its owner draws later.
class IBrellBillboardRenderer
{
public:
	struct SBillboardVertex
	{
		float x, y, z;
		float nx, ny, nz;
		uint32_t colour;  // ARGB
		float u, v;
	};
	static_assert(sizeof(SBillboardVertex) == 36);

	enum EBillboardSort : uint32_t
	{
		EBillboardSort_None = 0,
		EBillboardSort_Depth = 1,
		EBillboardSort_Material = 2,
	};
	enum EBillboardFaceType : uint32_t
	{
		EBillboardFaceType_Triangle = 0,
		EBillboardFaceType_Quad = 1,
	};

	virtual ~IBrellBillboardRenderer() = default;

	// The view-space depth of a scene point under the device's view transform.
	virtual float GetDepth(const base::SVector3D& point) = 0;
	virtual bool BeginBatch(uint32_t materialId, IBrellTexture* texture, EBillboardFaceType face) = 0;
	virtual bool EndBatch() = 0;
	// One camera-facing quad; rect is (left, top, right, bottom) in texture
	// coordinates. False when the buffer is full.
	virtual bool RenderBillboard(float depth, const base::_SMatrix& view, const base::SVector3D& position, float angle,
	                             float size, const base::SVector4D& rect, uint32_t colour) = 0;
	// Room for one face of the batch's type (3 or 4 vertices), null when full.
	virtual SBillboardVertex* RenderBillboard(float depth) = 0;
	virtual bool Flush(bool draw) = 0;
	virtual void SetSorting(EBillboardSort sort) = 0;
	virtual bool SetVertexBufferSize(uint32_t count, bool onlyIfNeeded) = 0;
	virtual int DirectFlushGetCurrentSegmentID() = 0;
	virtual void DirectFlushBeginFrame() = 0;
	virtual bool DirectFlushRenderSegment(int segment) = 0;
};

class CBrellBillboardRenderer : public IBrellBillboardRenderer
{
public:
	CBrellBillboardRenderer(unsigned long vertexCount, EBillboardSort sort, bool directFlush);
	~CBrellBillboardRenderer() override;

	float GetDepth(const base::SVector3D& point) override;
	bool BeginBatch(uint32_t materialId, IBrellTexture* texture, EBillboardFaceType face) override;
	bool EndBatch() override;
	bool RenderBillboard(float depth, const base::_SMatrix& view, const base::SVector3D& position, float angle, float size,
	                     const base::SVector4D& rect, uint32_t colour) override;
	SBillboardVertex* RenderBillboard(float depth) override;
	bool Flush(bool draw) override;
	void SetSorting(EBillboardSort sort) override { m_eSort = sort; }
	bool SetVertexBufferSize(uint32_t count, bool onlyIfNeeded) override;
	int DirectFlushGetCurrentSegmentID() override { return m_iSegment; }
	void DirectFlushBeginFrame() override { m_iSegment = -1; }
	bool DirectFlushRenderSegment(int segment) override;

private:
	EBillboardSort m_eSort;
	int m_iSegment = -1;
	SBillboardVertex m_Scratch[4] = {};  // what a caller writes of a face
};

class IBrell3D
{
public:
	static IBrell3D* m_pSingleton;

	static void CreateSingleton();
	static void DeleteSingleton();

	virtual ~IBrell3D();

	// A full-screen image; the start-up passes 1, the end screens 0.
	virtual void ShowLoadingScreen(const char* imagePath, int flag) = 0;
	// Redraws the loading screen.
	virtual void UpdateLoadingScreen(int value) = 0;

	// A box in world floats (the scene offset is subtracted): whether it may
	// be seen; every box here.
	virtual bool IsBoxVisible(const base::SVector3D& minimum, const base::SVector3D& maximum);
	// The scene's shared billboard renderer (null from a renderer without one).
	virtual IBrellBillboardRenderer* GetBillboardRenderer();
	// A custom object of the transparent pass at the depth: draw(depth, first,
	// second) is called when the pass reaches it; kept by none here.
	using TCustomCallback = void (*)(float depth, void* first, void* second);
	virtual void AddPreTransformedObject(float depth, TCustomCallback draw, void* first, void* second);

	// Subtracted from world positions to give scene positions.
	const base::SVector3D& GetSceneOffset() const { return m_vSceneOffset; }

protected:
	base::SVector3D m_vSceneOffset{0.0f, 0.0f, 0.0f};
};

class ISceneGraphParser
{
public:
	// Accessors: engine/Singletons.cpp.
	static ISceneGraphParser* m_pSingleton;
	static void CreateSingleton();
	static void DeleteSingleton();
	static ISceneGraphParser& GetSingleton();
	static ISceneGraphParser* GetSingletonPtr();

	virtual ~ISceneGraphParser();

	// The frame's run of the scene through the main script, which renders it.
	virtual void Run(unsigned long gameTime, unsigned long deltaMs) = 0;
	// Takes over the post-effect object.
	virtual void SetPostFX(CPostFX* postFX) = 0;
	virtual CPostFX* GetPostFX() const = 0;
};

class CSceneGraphParser : public ISceneGraphParser
{
public:
	CSceneGraphParser();
	~CSceneGraphParser() override;

	void Run(unsigned long gameTime, unsigned long deltaMs) override;
	void SetPostFX(CPostFX* postFX) override;
	CPostFX* GetPostFX() const override { return m_pPostFX; }

private:
	CPostFX* m_pPostFX = nullptr;
	int m_iResourceHandler = -1;
	gdb::IGameDataBase* m_pHandlerDatabase = nullptr;
};

class IBlendingMgr
{
public:
	// Accessors: engine/Singletons.cpp.
	static IBlendingMgr* m_pSingleton;
	static void CreateSingleton();
	static void DeleteSingleton();
	static IBlendingMgr& GetSingleton();
	static IBlendingMgr* GetSingletonPtr();

	virtual ~IBlendingMgr();
};

class CBlendingMgr : public IBlendingMgr
{
public:
	CBlendingMgr();
	~CBlendingMgr() override;
};

// The report hook of the vertex-channel data, called last at shutdown.
struct _C_VERTEX_CHANNEL_DATA
{
	static void ListInstances();
};
