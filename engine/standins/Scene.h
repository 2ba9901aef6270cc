// Stand-in of the 3D scene: the scene renderer IBrell3D with the managers it
// registers, the scene graph parser and the blending manager.
//
// IBrell3D::CreateSingleton makes and registers the device layer's texture
// manager (id 10) and material manager (14), and neutral components for the
// animation manager (15) and two further managers (16, 17); DeleteSingleton
// unregisters and deletes them. While the parser lives, content resources
// of the folders "effects" and "textures" become device effects (by the code
// of their first four characters) and textures of the texture manager, and
// the XML files of the object database's definition folder ("ObjectDataBase")
// its definitions. The
// loading screens draw nothing; the scene offset stays (0, 0, 0). The
// singleton accessors of ISceneGraphParser and IBlendingMgr belong to the
// engine core (engine/Singletons.h). Main thread only.
#pragma once

#include "base/Com.h"
#include "base/Vector3D.h"

#include <cstdint>

class CPostFX;
namespace gdb {
class IGameDataBase;
}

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
