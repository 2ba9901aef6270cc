// The reticle (CReticle): the head-up display's crosshair of four pins
// around the screen centre with optional outlines and a centre square, the
// pins' gap following a size between 0 and 1 and turning red for a while
// after a hit; and the target marker, a small white rectangle where the
// target pointer's ray first meets the terrain or an object.
//
// The reticle's state is a game-database property of type T_RETICLE ("reti",
// 53 bytes, packed), so scripts, game code and peers see it; each such
// property gets one CReticle as its engine object when it is first unlocked,
// released when the property is deleted or, at the latest, by Shutdown. The script module "Reticle"
// ("Create", "SetEnabled") makes the property and switches it; the last
// property "Create" made is the current reticle, which IReticle's
// size and switch operations act on. The scene driver calls Setup when it is
// built and Shutdown when it goes, and draws the current reticle's engine
// object (Render) while it is enabled.
//
// Records come from scripts and peers: a non-finite size, offset or pointer
// draws nothing; gaps are held within the screen's radius. Main thread only.
#pragma once

#include "base/Com.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"

#include <cstdint>

class IBrellMaterial;
struct SScreenVertex;
template <class V>
class TQuadList;
struct PyMethodDef;

constexpr gdb::EGDB_DATATYPEFCC fccT_RETICLE = gdb::MakeFCC("reti");
constexpr const char* kReticleTypeName = "T_RETICLE";
constexpr const char* kReticleModuleName = "Reticle";
constexpr const char* kReticlePropertyName = "Reticle";
constexpr const char* kReticlePath = "\\SceneGraph\\Reticle";
constexpr int kReticleSize = 53;
constexpr int kReticleBatchVertices = 128;
constexpr int kReticleBatchTriangles = 128;
constexpr float kReticleMaxOffset = 100.0f;  // pixels: from there on only the marker shows
constexpr uint32_t kReticlePinColour = 0xFFCCCC44u;
constexpr uint32_t kReticleHitColour = 0xFFFF0000u;
constexpr uint32_t kReticleMarkerColour = 0xFFFFFFFFu;
constexpr float kReticleRayLength = 50.0f;
constexpr float kReticleDefaultSize = 0.1f;  // GetSize without a property

#pragma pack(push, 1)
struct T_RETICLE
{
	gdb::REAL32 size;
	gdb::UINT8 minxsize;
	gdb::UINT8 minysize;
	gdb::UINT8 enabled;
	gdb::UINT8 targetmarker_valid;
	gdb::UINT8 targetmarker_enabled;
	gdb::UINT8 pinwidth;
	gdb::UINT8 pinheight;
	gdb::UINT8 pad1;
	gdb::UINT32 pincolour;
	gdb::UINT8 outline;
	gdb::UINT32 outlineColor;
	gdb::T_VECTOR3D targetpointer_pos;
	gdb::T_VECTOR3D targetpointer_dir;
	gdb::PROPERTYID ignoretargets[2];
};
#pragma pack(pop)
static_assert(sizeof(T_RETICLE) == kReticleSize);

class IReticle : public base::IBCom
{
public:
	~IReticle() override = default;
	virtual void SetSize(float size, bool hit) = 0;
	virtual float GetSize() = 0;
	virtual void SetEnabled(bool on) = 0;
	virtual bool IsEnabled() = 0;
	virtual void SetOffset(float x, float y) = 0;
	virtual void SetHighlight(unsigned duration) = 0;
};

class CReticle final : public IReticle
{
public:
	explicit CReticle(gdb::PropertyId property);
	~CReticle() override;
	CReticle(const CReticle&) = delete;
	CReticle& operator=(const CReticle&) = delete;

	// The data type, the script module and the property handler; undone by
	// Shutdown, which also releases the engine objects the handler made.
	static void Setup();
	static void Shutdown();
	static void OnReticleEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long parameter);

	// The current reticle property (0 when none) and its engine object (no
	// reference added; null when none): what the scene driver's get-reticle
	// operation gives.
	static gdb::PropertyId GetCurrentProperty() { return s_Current; }
	// "Create" of the module: a reticle property in the folder, made the
	// current one; 0 (and no current one) when it could not be made.
	static gdb::PropertyId Create(gdb::FolderId folder);
	static CReticle* GetCurrent();

	void SetSize(float size, bool hit) override;
	float GetSize() override;
	void SetEnabled(bool on) override;
	bool IsEnabled() override;
	void SetOffset(float x, float y) override
	{
		m_fOffsetX = x;
		m_fOffsetY = y;
	}
	void SetHighlight(unsigned duration) override;

	void Render();
	void RenderTargetMarker();

	gdb::PropertyId GetProperty() const { return m_Property; }
	int GetRadius() const { return m_iRadius; }

private:
	void AddQuad(float x, float y, float width, float height, uint32_t colour);

	float m_fOffsetX = 0.0f, m_fOffsetY = 0.0f;
	int m_iRadius = 0;
	gdb::PropertyId m_Property;
	IBrellMaterial* m_pMaterial = nullptr;
	TQuadList<SScreenVertex>* m_pQuads = nullptr;
	uint32_t m_uHighlightUntil = 0;

	static gdb::PropertyId s_Current;
};

// The functions of the script module "Reticle".
namespace reticlemodule {

// "Create": a reticle property in the folder, made the current one; 0 when
// it could not be made.
gdb::PropertyId Create(gdb::FolderId folder);
// "SetEnabled": switches the current reticle's engine object, if any.
void SetEnabled(int flag);

}  // namespace reticlemodule

namespace script {

// The method table of "Reticle" (defined by the script host).
const PyMethodDef* ReticleModuleMethods();

}  // namespace script
