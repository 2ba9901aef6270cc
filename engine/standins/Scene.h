// Stand-in of the 3D scene beyond its renderer (render/scene/Brell3D.h): the
// scene graph parser, the blending manager and the vertex-channel data.
//
// While the parser lives, content resources of the folders "effects" and
// "textures" become device effects (by the code of their first four
// characters) and textures of the texture manager, and the XML files of the
// object database's definition folder ("ObjectDataBase") its definitions.
// The singleton accessors of ISceneGraphParser and IBlendingMgr belong to
// the engine (engine/startup/Singletons.h). Main thread only.
#pragma once

#include <cstdint>

class CPostFX;
class IBrellVertexBuffer;
namespace gdb {
class IGameDataBase;
}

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

// The vertex-channel data: the report hook called last at shutdown, and the
// render items' application to a vertex buffer, which changes nothing.
struct _C_VERTEX_CHANNEL_DATA
{
	static void ListInstances();
	void ApplyToVertexBuffer(IBrellVertexBuffer* buffer);
};
