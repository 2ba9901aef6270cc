// What the OpenGL device and the null device share: the creation-record
// processing, the id pool, the effect table with its code map, lights,
// viewport and transforms, the format table, the screen-coordinate
// operations, the displayed-texture queue and the current bindings.
#pragma once

#include "base/IDToIndex.h"
#include "render/device/Brell3DHal.h"

#include <cstdint>

namespace gfx {
class CEffect;
}

// The parameters every effect may use, bound at each draw by their flag.
enum EWellKnownParameter : uint32_t
{
	WP_WORLD,
	WP_VIEW,
	WP_PROJECTION,
	WP_VIEWPROJ,
	WP_TRANSFORM,
	WP_LIGHTDIRECTION0,
	WP_LIGHTDIRECTION1,
	WP_LIGHTDIFF0,
	WP_LIGHTDIFF1,
	WP_EYEPOSITION,
	WP_EYEDIRECTION,
	WP_MATAMB0,
	WP_MATDIFF0,
	WP_MATAMB1,
	WP_MATDIFF1,
	WP_TEXMATRIX0,
	WP_TIME,
	WP_FOG,
	WP_GLOBALAMBIENT,
	WP_NORMALCUBE,
	WP_COUNT,
};
// The name of a well-known parameter.
const char* WellKnownParameterName(uint32_t parameter);

// The parameters a material sets when it is applied.
enum EMaterialParameter : uint32_t
{
	MP_TEXFACTOR,
	MP_ZBUFFERMODE,
	MP_TRIF,
	MP_ALPHATESTVALUE,
	MP_ALPHATESTCONST,
	MP_CUB0,
	MP_MAT0,
	MP_TEX0,  // .. MP_TEX0 + 5
	MP_MCH0 = MP_TEX0 + 6,
	MP_COUNT = MP_MCH0 + 6,
};
const char* MaterialParameterName(uint32_t parameter);

// One slot of the effect table.
struct SEffectSlot
{
	gfx::CEffect* effect = nullptr;  // one reference; always null on the null device
	base::CString fileName;
	uint32_t code = 0;
	uint32_t useCount = 0;
	uint8_t parameterFlags[3] = {};
	bool assigned = false;      // a code holds the slot (its compile may have failed)
	int handles[WP_COUNT] = {};  // the effect's parameters of the well-known names, -1 when absent
	int materialHandles[MP_COUNT] = {};
	uint32_t materialUsed = 0;   // bit per EMaterialParameter: the technique uses it

	bool Uses(uint32_t parameter) const { return parameterFlags[parameter >> 3] & (1u << (parameter & 7)); }
};

// A code as its four characters.
struct SFourCCText
{
	char text[5];
	explicit SFourCCText(uint32_t code);
	const char* c_str() const { return text; }
};

class CBrell3DHalBase : public IBrell3DHal
{
public:
	// The slot of an effect code; asserts "Effect %s not found" and gives null
	// when the code is unknown.
	SEffectSlot* FindEffect(uint32_t code);
	const S2DInit& GetInit() const { return m_Init; }
	const char* ClassName() const { return m_pClassName; }
	// Whether the engine's configuration has the device draw anything: not
	// on a dedicated server with its render switch off.
	static bool ServerSkipsDrawing();
	uint32_t ResolveFormat(uint32_t format) const;
	bool IsFormatSupported(uint32_t format) const;

	// --- Shared operations of IBrell3DHal ---
	const SViewport* GetViewport() override { return &m_Viewport; }
	uint32_t AllocateID() override;
	void FreeID(uint32_t id) override;
	int GetLight(uint32_t index, SLight* out) override;
	// Whether LightEnable switched the light (1..8) on; false for any other index.
	bool IsLightEnabled(uint32_t index) const { return index >= 1 && index <= kMaxLights && m_LightEnabled[index - 1]; }
	const SFormatInfo* GetTextureFormatInfo(uint32_t format) override;
	base::_SMatrix* GetTransform(ETransformType type) override;
	uint32_t GetVertexSize(uint32_t vertexFormat) override;
	bool GetScreenCoordinateFromScene(int32_t out[2], const base::SVector3D& position, bool alsoBehind) override;
	bool GetScreenCoordinateFromScene(float out[2], const base::SVector3D& position, bool alsoBehind) override;
	bool GetScreenCoordinateFromScene(int32_t out[2], const base::SVector3D& position) override;
	bool GetScreenCoordinateFromScene(int32_t out[2], const base::CWorldCoordinate& position,
	                                  const base::SVector3D& sceneOffset) override;
	base::SVector3D* ScreenToWorldRay(const int32_t screen[2], base::SVector3D* origin, base::SVector3D* direction) override;
	void ProjectPointsBounds(base::SVector3D* points, int32_t count, tagRECT* out) override;
	bool IsInScene() override { return m_bInScene; }
	void GetRenderTargetSize(uint32_t* width, uint32_t* height) override;
	void GetScreenSize(uint32_t* width, uint32_t* height) override;
	void SetDisplayedTexture(IBrellTexture* texture, float x, float y, float width, float height) override;
	void SetDisplayedTextureRect(IBrellTexture* texture, float left, float top, float right, float bottom, float uLeft,
	                             float vTop, float uRight, float vBottom) override;
	IBrellIndexBuffer* GetCurrentIndexBuffer() override { return m_pCurrentIndexBuffer; }
	IBrellVertexBuffer* GetCurrentVertexBuffer() override { return m_pCurrentVertexBuffer; }
	IBrellMaterial* GetCurrentMaterial() override { return m_pCurrentMaterial; }
	void DebugTextOut(int32_t x, int32_t y, const char* format, ...) override __attribute__((format(printf, 4, 5)));

	// --- Bindings the resources keep (Parts of the vertex and index buffers
	// and the materials) ---
	IBrellMaterial* PreviousMaterial() const { return m_pPreviousMaterial; }
	// Makes material current with one reference; the previous one is
	// released and remembered as the previous material.
	void MakeCurrentMaterial(IBrellMaterial* material);
	void MakeCurrentIndexBuffer(IBrellIndexBuffer* buffer);
	void MakeCurrentVertexBuffer(IBrellVertexBuffer* buffer);

	// The displayed-texture queue.
	struct SDisplayedTexture
	{
		float left, top, right, bottom, uLeft, vTop, uRight, vBottom;
		IBrellTexture* texture;  // no reference
	};
	const SDisplayedTexture& DisplayedTexture() const { return m_Displayed; }
	// The debug save: while the environment variable is set to a number other
	// than 0, a queued texture not written last is written to the file.
	static constexpr const char* kSaveDisplayedTextureVariable = "b3d.saveDisplayedTexture";
	static constexpr const char* kSaveDisplayedTextureFile = "$0\\..\\pillepalle.tga";

protected:
	CBrell3DHalBase(const S2DInit* init, const char* className);
	~CBrell3DHalBase() override;

	// Caption, size and 2D scale factors into osGlobal, the main window, the
	// copy of the record. False when the window could not be made.
	bool ProcessCreationRecord(const S2DInit* init);
	// Builds the format table from which concrete formats (1..14) are
	// supported.
	void BuildFormatTable(const bool supported[TF_CONCRETE_COUNT]);
	// The valid light indexes are 1..8; asserts "Error setting Light %d".
	bool CheckLightIndex(uint32_t index) const;
	// The slot a new code takes (the first free one, code entered into the
	// map); -1 and "i(%d)==MAX_TECHNIQUE" when the table is full. A known
	// code gives its slot.
	int TakeEffectSlot(uint32_t code, bool* isNew);
	void ReleaseBindings();
	void SaveDisplayedTexture();
	virtual void DrawDebugText(int32_t x, int32_t y, const char* text) = 0;

	const char* m_pClassName;
	S2DInit m_Init = {};
	SViewport m_Viewport = {};
	base::_SMatrix m_Transforms[TT_COUNT] = {};
	SLight m_Lights[kMaxLights] = {};
	// As Direct3D's: every light starts switched off; a light that is off
	// lights nothing, whatever is stored for it.
	bool m_LightEnabled[kMaxLights] = {};
	bool m_bInScene = false;
	uint32_t m_uTargetWidth = 0;
	uint32_t m_uTargetHeight = 0;
	SEffectSlot m_Effects[kMaxEffects];
	base::CIDToIndex m_CodeMap;
	SFormatInfo m_Formats[TF_CONCRETE_COUNT] = {};
	bool m_Supported[TF_CONCRETE_COUNT] = {};
	uint32_t m_Preferences[TF_PREFERENCE_COUNT] = {};
	SDisplayedTexture m_Displayed = {};
	IBrellTexture* m_pLastSavedTexture = nullptr;  // compared by address only
	IBrellMaterial* m_pCurrentMaterial = nullptr;  // one reference each
	IBrellMaterial* m_pPreviousMaterial = nullptr;  // no reference
	IBrellIndexBuffer* m_pCurrentIndexBuffer = nullptr;
	IBrellVertexBuffer* m_pCurrentVertexBuffer = nullptr;

private:
	uint32_t m_IdStack[kIdPoolSize];
	uint32_t m_uIdCount = 0;
	bool m_IdFree[kIdPoolSize + 1] = {};
};

// The format records of the concrete formats, fixed descriptions.
const SFormatInfo& FormatRecord(uint32_t format);
// The concrete formats a preference id tries, in order; 0 ends the list.
const uint8_t* PreferenceList(uint32_t id);
