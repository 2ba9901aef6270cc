// Post-effect definitions: the records, their readers from the object
// database and the loading of an effect by name.
#include "effects/postfx/PostFX.h"

#include "base/Global.h"
#include "base/Logging.h"
#include "render/device/TextureManager.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <strings.h>

namespace {

// Loads post-effect definitions from the object database into SPostFXDesc records that CPostFX
// keeps in m_Effects. FindOrLoadFX opens the named key under the root and reuses a record with the
// same database key, or appends a new one and fills it with ReadDefinition. ReadDefinition clears
// the record and hands each subkey that exists to its section reader. The manager listens on every
// loaded key, so OnObjectChanged re-reads a changed record in place and keeps its active flag.
// Materials created here belong to the record and are released before each re-read and on
// destruction; non-finite colours or rectangles mark the record as not drawable instead of
// rejecting it.
constexpr const char* kDownFilterCode = "down";
// Used by ReadTarget, where key i fills texture slot i with channel i of the target material.
constexpr const char* kTextureKeys[] = {"sTexture0", "sTexture1", "sTexture2", "sTexture3"};

// May be null; the section readers dereference it unchecked and rely on ReadDefinition returning
// early when it is null.
IObjectDataBase* PostFXOdb() { return CObjectDataBase::m_pSingleton; }

// A value of three floats; 0 for a missing one.
void ReadFXVector(long key, const char* name, float out[3])
{
	// A missing database or missing value gives all three components 0, so callers never see
	// uninitialised floats.
	const float* v = PostFXOdb() ? PostFXOdb()->QueryVectorValue(key, name) : nullptr;
	for (int i = 0; i < 3; ++i)
		out[i] = v ? v[i] : 0.0f;
}

// Reports whether all count values are finite; the readers use it to clear drawable rather than to
// refuse a definition.
bool AllFinite(const float* values, int count)
{
	for (int i = 0; i < count; ++i)
		if (!std::isfinite(values[i]))
			return false;
	return true;
}

// A finite pixel value truncated toward zero within +-kPostFXMaxPixels.
int Pixels(float value)
{
	if (!std::isfinite(value))
		return 0;
	const float limit = static_cast<float>(kPostFXMaxPixels);
	return static_cast<int>(std::clamp(value, -limit, limit));
}

// Only the upper end is capped at kPostFXMaxSegments; smaller values pass through unchanged.
int ClampQuadSegments(int count) { return std::min(count, kPostFXMaxSegments); }

// A non-finite fade time counts as none.
float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// Nulling the pointer after the release makes a second call on the same slot do nothing, so
// ReleaseMaterials can run from Clear, a re-read and the destructor in any order.
void ReleaseDescPart(IBrellMaterial*& material)
{
	if (material)
		material->Release();
	material = nullptr;
}

}  // namespace

// Packs ARGB with alpha in the top byte; each channel is clamped to 1, scaled by 255 and
// truncated, so (1, 1, 0.5, 0) gives 0xFFFF7F00 and a channel above 1 gives 0xFF.
uint32_t PackPostFXColour(float alpha, float red, float green, float blue)
{
	auto byte = [](float c) -> uint32_t {
		if (!(c > 0.0f))  // NaN as 0
			return 0;
		return static_cast<uint32_t>(std::min(c, 1.0f) * 255.0f) & 0xFFu;
	};
	return byte(alpha) << 24 | byte(red) << 16 | byte(green) << 8 | byte(blue);
}

// Builds a four-character code with the first character in the lowest byte; a shorter or null text
// is padded with spaces and characters past the fourth are ignored, so "ab" gives 0x20206261.
uint32_t PostFXFourCC(const char* text)
{
	uint32_t code = 0;
	// Once the terminator is met no further byte of text is read, so strings shorter than four
	// characters are not overrun.
	bool ended = !text;
	for (int i = 0; i < 4; ++i) {
		if (!ended && text[i] == 0)
			ended = true;
		const uint8_t c = ended ? static_cast<uint8_t>(' ') : static_cast<uint8_t>(text[i]);
		code |= static_cast<uint32_t>(c) << (8 * i);
	}
	return code;
}

// --- SPostFXDesc ---

SPostFXDesc::~SPostFXDesc() { ReleaseMaterials(); }

// Releases only the four materials the record owns; render-target and depth entries stay untouched
// because the manager's pools own them.
void SPostFXDesc::ReleaseMaterials()
{
	ReleaseDescPart(material);
	ReleaseDescPart(target.material);
	ReleaseDescPart(target.material2);
	ReleaseDescPart(target.downFilterMaterial);
}

// Materials are released before target is reset, because assigning {} would drop their pointers
// without a release. soundId -1 means no sound is playing, and drawable starts true until a reader
// finds a non-finite value.
void SPostFXDesc::Clear()
{
	ReleaseMaterials();
	key = 0;
	pass = 0;
	active = false;
	colour = 0;
	forcedTechnique = "";
	lightScale = 0.0f;
	fog = {};
	quad = {};
	uvMove = {};
	hasLight = false;
	light = {};
	hasTarget = false;
	target = {};
	hasTimer = false;
	timer = {};
	hasSound = false;
	soundKey = 0;
	soundId = -1;
	soundFadeIn = soundFadeOut = 0.0f;
	uvMoveFunction = &UVNoMove;
	drawable = true;
}

// --- Loading ---

IBrellMaterial* CPostFX::CreateMaterial(const SMaterialDesc& desc)
{
	// Returns null when there is no device or creation leaves the pointer unset; the caller owns
	// the returned reference.
	IBrellMaterial* material = nullptr;
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
		device->CreateMaterial(&desc, &material);
	return material;
}

// Returns an index into m_Effects, or -1 on a server, for a null name, or when the root or the
// named key is missing. Records are matched by database key, so loading a name twice gives the
// same index without re-reading it.
int CPostFX::FindOrLoadFX(const char* name)
{
	if (base::blGlobal.bIsServer || !name)
		return -1;
	IObjectDataBase* odb = PostFXOdb();
	const long root = odb ? odb->OpenKey(kPostFXRootKey) : 0;
	if (!root)
		return -1;
	const long key = odb->OpenSubKey(root, name);
	if (!key) {
		logging.Log(0, "no postfx named '%s' found in PostFX.xml", name);
		return -1;
	}
	int index = -1;
	for (size_t i = 0; i < m_Effects.size(); ++i) {
		if (m_Effects[i] && m_Effects[i]->key == key) {
			index = static_cast<int>(i);
			break;
		}
	}
	if (index < 0) {
		auto* record = new SPostFXDesc();
		record->Clear();
		// The index is taken before push_back, so it equals the new element's position.
		index = static_cast<int>(m_Effects.size());
		m_Effects.push_back(record);
		ReadDefinition(key, *record);
		// m_pListenedDatabase is remembered so the destructor removes the listener only from the
		// same database instance.
		if (CObjectDataBase* db = CObjectDataBase::m_pSingleton) {
			db->AddKeyListener(key, this);
			m_bListening = true;
			m_pListenedDatabase = db;
		}
	}
	// An effect that was running is switched off by loading it again; for one already off this
	// returns at once.
	SetFXActive(index, false);
	return index;
}

// Only the first record with the changed key is re-read. The active flag survives the re-read, but
// the sound is not started again here.
void CPostFX::OnObjectChanged(long key)
{
	for (SPostFXDesc* record : m_Effects) {
		if (!record || record->key != key)
			continue;
		const bool active = record->active;
		// The re-read record no longer knows the sound it played: stop it.
		if (record->soundId != -1)
			if (ISoundSystem* sound = ISoundSystem::m_pSingleton)
				sound->Stop(record->soundId);
		record->ReleaseMaterials();
		ReadDefinition(key, *record);
		record->active = active;
		logging.Log(0, "CPostFXC::OnObjectChanged() fx %ld", key);
		return;
	}
}

// Clear runs first, so a section missing from the definition falls back to defaults. hasLight and
// hasTimer follow the subkey alone, hasTarget needs a render target, and hasSound needs a resolved
// sound key.
void CPostFX::ReadDefinition(long key, SPostFXDesc& record)
{
	record.Clear();
	IObjectDataBase* odb = PostFXOdb();
	if (!odb)
		return;
	record.pass = odb->QueryIntValue(key, "iFXPass", nullptr);
	if (const long sub = odb->OpenSubKey(key, "Material"))
		ReadMaterial(sub, record);
	if (const long sub = odb->OpenSubKey(key, "UVMove"))
		ReadUVMove(sub, record);
	if (const long sub = odb->OpenSubKey(key, "Quad"))
		ReadQuad(sub, record);
	if (const long sub = odb->OpenSubKey(key, "LightDesc")) {
		ReadLightDesc(sub, record);
		record.hasLight = true;
	}
	// Target is read after Material because ReadTarget binds the target texture into
	// record.material.
	if (const long sub = odb->OpenSubKey(key, "Target"))
		record.hasTarget = ReadTarget(sub, record);
	if (const long sub = odb->OpenSubKey(key, "Timer")) {
		ReadTimer(sub, record);
		record.hasTimer = true;
	}
	if (const long sub = odb->OpenSubKey(key, "Sound")) {
		ReadSound(sub, record);
		record.hasSound = record.soundKey != 0;
	}
	// The key is set last, because Clear at the start resets it to 0.
	record.key = key;
}

// Builds a one-entry material: sTexture fills slot 0 with channel 1 and sTexture1 fills slot 2
// with channel 2, leaving slot 1 for the target texture that ReadTarget sets.
void CPostFX::ReadMaterial(long key, SPostFXDesc& record)
{
	IObjectDataBase* odb = PostFXOdb();
	SMaterialDesc desc = {};
	desc.entryCount = 1;
	SMaterialEntry& entry = desc.entries[0];
	base::CString text;
	IBrellTexture* textures[2] = {};
	if (odb->QueryStringValue(key, "sTexture", text) && !text.empty() && m_pTextures) {
		textures[0] = m_pTextures->GetTexture(text.c_str());
		entry.textures[0] = textures[0];
		entry.channels[0] = 1;
	}
	if (odb->QueryStringValue(key, "sTexture1", text) && !text.empty() && m_pTextures) {
		textures[1] = m_pTextures->GetTexture(text.c_str());
		entry.textures[2] = textures[1];
		entry.channels[2] = 2;
	}
	// An empty technique is what SetFXActive treats as not forcing one.
	if (!odb->QueryStringValue(key, "sForceTechnique", record.forcedTechnique))
		record.forcedTechnique = "";
	bool found = false;
	const float scale = odb->QueryFloatValue(key, "fLightScale", &found);
	// A missing fLightScale means 1; BeginBackBufferTargets hands the value to SetLightScale.
	record.lightScale = found ? scale : 1.0f;
	if (odb->QueryStringValue(key, "sFCC", text) && !text.empty())
		entry.effectCode = PostFXFourCC(text.c_str());
	ReleaseDescPart(record.material);
	record.material = CreateMaterial(desc);
	// The material holds its own references to the textures.
	for (IBrellTexture* texture : textures)
		if (texture)
			texture->Release();

	// The colour is packed even when non-finite (such channels become 0), but the record is then
	// marked not drawable.
	float colour[3];
	ReadFXVector(key, "vColor", colour);
	const float alpha = odb->QueryFloatValue(key, "fAlpha", nullptr);
	record.colour = PackPostFXColour(alpha, colour[0], colour[1], colour[2]);
	if (!AllFinite(colour, 3) || !std::isfinite(alpha))
		record.drawable = false;

	// Only the value 1 turns the override on; otherwise the fog fields keep Clear's zeros, and the
	// fog colour is always packed opaque.
	record.fog.override = odb->QueryIntValue(key, "iOverrideFog", nullptr) == 1;
	if (record.fog.override) {
		float fog[3];
		ReadFXVector(key, "vFogColor", fog);
		record.fog.colour = PackPostFXColour(1.0f, fog[0], fog[1], fog[2]);
		record.fog.density = odb->QueryFloatValue(key, "fFogDensity", nullptr);
		record.fog.start = odb->QueryFloatValue(key, "fFogStart", nullptr);
		record.fog.end = odb->QueryFloatValue(key, "fFogEnd", nullptr);
		record.fog.mode = odb->QueryIntValue(key, "iFogMode", nullptr);
	}
}

// The type name is matched case-insensitively against four moves; a missing or unknown name stays
// UVNoMove, and the range and border lock are read whatever the type.
void CPostFX::ReadUVMove(long key, SPostFXDesc& record)
{
	IObjectDataBase* odb = PostFXOdb();
	record.uvMoveFunction = &UVNoMove;
	base::CString text;
	if (odb->QueryStringValue(key, "sUVMoveType", text)) {
		static constexpr struct
		{
			const char* name;
			TPostFXUVMove function;
		} kMoves[] = {{"noMove", &UVNoMove}, {"random", &UVRandom}, {"sine", &UVSine}, {"pan", &UVPan}};
		for (const auto& move : kMoves) {
			if (strcasecmp(text.c_str(), move.name) == 0) {
				record.uvMoveFunction = move.function;
				break;
			}
		}
	}
	record.uvMove.minimum = odb->QueryFloatValue(key, "fUVMoveMin", nullptr);
	record.uvMove.maximum = odb->QueryFloatValue(key, "fUVMoveMax", nullptr);
	record.uvMove.lockBorder = odb->QueryIntValue(key, "iLockBorder", nullptr) == 1;
}

// Left and top are always pixels; width and height are fractions of the window unless
// bNoScreenSpace is set, so 0.5 in a 1024-wide window gives 512. Segment counts default to 1 when
// absent.
void CPostFX::ReadQuad(long key, SPostFXDesc& record)
{
	IObjectDataBase* odb = PostFXOdb();
	SPostFXQuad& q = record.quad;
	q.firstSolid = odb->QueryIntValue(key, "iFirstSolid", nullptr) == 1;
	const float left = odb->QueryFloatValue(key, "fLeft", nullptr);
	const float top = odb->QueryFloatValue(key, "fTop", nullptr);
	const float width = odb->QueryFloatValue(key, "fWidth", nullptr);
	const float height = odb->QueryFloatValue(key, "fHeight", nullptr);
	const float rect[4] = {left, top, width, height};
	if (!AllFinite(rect, 4))
		record.drawable = false;
	bool found = false;
	const int ws = odb->QueryIntValue(key, "iWidthSegments", &found);
	q.widthSegments = found ? ClampQuadSegments(ws) : 1;
	const int hs = odb->QueryIntValue(key, "iHeightSegments", &found);
	q.heightSegments = found ? ClampQuadSegments(hs) : 1;
	q.left = Pixels(left);
	q.top = Pixels(top);
	if (odb->QueryBoolValue(key, "bNoScreenSpace", nullptr)) {
		q.width = Pixels(width);
		q.height = Pixels(height);
	} else {
		// The product is formed in float and only then clamped by Pixels, so a huge fraction still
		// lands within kPostFXMaxPixels.
		q.width = Pixels(static_cast<float>(base::osGlobal.WindowWidth) * width);
		q.height = Pixels(static_cast<float>(base::osGlobal.WindowHeight) * height);
	}
	q.quadCount = std::min(odb->QueryIntValue(key, "iNumQuads", nullptr), kPostFXMaxQuads);
	q.uMapRange = odb->QueryFloatValue(key, "fUMapRange", nullptr);
	q.vMapRange = odb->QueryFloatValue(key, "fVMapRange", nullptr);
	q.uShearMax = odb->QueryFloatValue(key, "fUShearMax", nullptr);
	q.vShearMax = odb->QueryFloatValue(key, "fVShearMax", nullptr);
}

// The direction defaults to the camera; any text other than the two known names keeps that
// default.
void CPostFX::ReadLightDesc(long key, SPostFXDesc& record)
{
	IObjectDataBase* odb = PostFXOdb();
	SPostFXLight& l = record.light;
	l.disableLights = odb->QueryIntValue(key, "iDisableLights", nullptr) == 1;
	ReadFXVector(key, "vAmbient", l.ambient);
	ReadFXVector(key, "vDiffuse", l.diffuse);
	ReadFXVector(key, "vSpecular", l.specular);
	l.directionMode = PFX_LIGHT_CAMERA;
	base::CString text;
	if (odb->QueryStringValue(key, "sLightDirection", text)) {
		if (strcasecmp(text.c_str(), "camera") == 0)
			l.directionMode = PFX_LIGHT_CAMERA;
		else if (strcasecmp(text.c_str(), "oppositeCamera") == 0)
			l.directionMode = PFX_LIGHT_OPPOSITE_CAMERA;
	}
	l.lightType = odb->QueryIntValue(key, "iLightType", nullptr);
}

// Returns false, leaving hasTarget off and the rest of the section unread, only when no render
// target of the given size can be had. The distance, default kPostFXDefaultRenderDistance, is
// scaled by RangeXInv before it is compared in RenderVisibleObjectList.
bool CPostFX::ReadTarget(long key, SPostFXDesc& record)
{
	IObjectDataBase* odb = PostFXOdb();
	SPostFXTarget& t = record.target;
	bool found = false;
	const float distance = odb->QueryFloatValue(key, "fMaxRenderDistance", &found);
	t.maxRenderDistance = (found ? distance : kPostFXDefaultRenderDistance) * base::blGlobal.RangeXInv;

	t.width = odb->QueryIntValue(key, "iWidth", nullptr);
	t.height = odb->QueryIntValue(key, "iHeight", nullptr);
	t.target = GetTargetTexture(t.width, t.height, nullptr);
	if (!t.target)
		return false;

	t.downFilter = odb->QueryBoolValue(key, "bDownFilter", nullptr);
	if (t.downFilter) {
		if (!t.downFilterMaterial) {
			SMaterialDesc desc = {};
			desc.entryCount = 1;
			base::CString text;
			// A missing sDownFilterMaterial uses the "down" code.
			desc.entries[0].effectCode = odb->QueryStringValue(key, "sDownFilterMaterial", text)
			                                 ? PostFXFourCC(text.c_str())
			                                 : PostFXFourCC(kDownFilterCode);
			t.downFilterMaterial = CreateMaterial(desc);
		}
		t.downFilterWidth = odb->QueryIntValue(key, "iDownFilterWidth", nullptr);
		t.downFilterHeight = odb->QueryIntValue(key, "iDownFilterHeight", nullptr);
		// Passing t.target as the exclusion gives the filtered copy its own texture even when both
		// sizes are equal.
		t.downFilterTarget = GetTargetTexture(t.downFilterWidth, t.downFilterHeight, t.target);
		if (!t.downFilterTarget)
			t.downFilter = false;
	}
	// The effect's material shows the target (or its filtered copy) in slot
	// 1; a definition without a material has nothing to show it with.
	if (record.material) {
		SRenderTargetEntry* shown = t.downFilter ? t.downFilterTarget : t.target;
		record.material->SetTexture(0, 1, shown->texture);
	}

	t.replaceBackBuffer = odb->QueryBoolValue(key, "bReplaceBackBuffer", nullptr);
	t.renderVisibleObjectList = odb->QueryBoolValue(key, "bRenderVisibleObjectList", nullptr);
	if (odb->QueryIntValue(key, "iUseDepthBuffer", nullptr) != 0) {
		t.depth = GetDepthSurface(t.width, t.height);
		if (!t.depth)
			t.replaceBackBuffer = false;
	} else {
		// Replacing the back buffer needs a depth surface.
		t.replaceBackBuffer = false;
	}

	// This one alpha is shared by the back colour and all four material colours below.
	const float alpha = odb->QueryFloatValue(key, "fAlpha", nullptr);
	float back[3];
	ReadFXVector(key, "vBackColor", back);
	t.backColour = PackPostFXColour(alpha, back[0], back[1], back[2]);

	// A back-buffer replacement that does not draw the visible list has no use for a target
	// material, so it returns with none.
	if (t.replaceBackBuffer && !t.renderVisibleObjectList) {
		ReleaseDescPart(t.material);
		return true;
	}
	base::CString code;
	// A target without sFCC still counts as a target; it just draws its objects with their own
	// materials.
	if (!odb->QueryStringValue(key, "sFCC", code) || code.empty())
		return true;
	SMaterialDesc desc = {};
	desc.entryCount = 1;
	desc.entries[0].effectCode = PostFXFourCC(code.c_str());
	float c[3];
	ReadFXVector(key, "vDiffuse", c);
	desc.diffuse = PackPostFXColour(alpha, c[0], c[1], c[2]);
	ReadFXVector(key, "vAmbient", c);
	desc.ambient = PackPostFXColour(alpha, c[0], c[1], c[2]);
	ReadFXVector(key, "vSpecular", c);
	desc.specular = PackPostFXColour(alpha, c[0], c[1], c[2]);
	ReadFXVector(key, "vEmissive", c);
	desc.emissive = PackPostFXColour(alpha, c[0], c[1], c[2]);
	desc.power = odb->QueryFloatValue(key, "fPower", nullptr);
	IBrellTexture* textures[4] = {};
	for (uint32_t i = 0; i < 4; ++i) {
		base::CString name;
		if (odb->QueryStringValue(key, kTextureKeys[i], name) && m_pTextures) {
			textures[i] = m_pTextures->GetTexture(name.c_str());
			desc.entries[0].textures[i] = textures[i];
			desc.entries[0].channels[i] = i;
		}
	}
	ReleaseDescPart(t.material);
	t.material = CreateMaterial(desc);
	// material2 reuses the same description with only the effect code changed;
	// RenderVisibleObjects draws the list a second time with it.
	base::CString code2;
	if (odb->QueryStringValue(key, "sFCC2", code2) && !code2.empty()) {
		desc.entries[0].effectCode = PostFXFourCC(code2.c_str());
		ReleaseDescPart(t.material2);
		t.material2 = CreateMaterial(desc);
	}
	// The textures are released only after both materials exist, since each material holds its own
	// references.
	for (IBrellTexture* texture : textures)
		if (texture)
			texture->Release();
	return true;
}

void CPostFX::ReadTimer(long key, SPostFXDesc& record)
{
	IObjectDataBase* odb = PostFXOdb();
	SPostFXTimer& t = record.timer;
	// Seconds to milliseconds within the unsigned range; a negative duration
	// is none.
	const int64_t ms = static_cast<int64_t>(odb->QueryIntValue(key, "iDuration", nullptr)) * 1000;
	// For example iDuration 5 gives 5000 ms and -2 gives 0.
	t.duration = static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<uint32_t>::max()));
	const float fadeIn = FiniteOrZero(odb->QueryFloatValue(key, "fFadeIn", nullptr));
	const float fadeOut = FiniteOrZero(odb->QueryFloatValue(key, "fFadeOut", nullptr));
	// Without a duration there is nothing to fade over.
	const double duration = static_cast<double>(t.duration);
	// Fades become fractions of the duration: a 1 s fade in over 5000 ms gives 0.2.
	t.fadeIn = t.duration ? static_cast<float>(fadeIn * 1000.0 / duration) : 0.0f;
	t.fadeOut = t.duration ? static_cast<float>(fadeOut * 1000.0 / duration) : 0.0f;
	// -1 marks progress not yet computed; Update overwrites it while the effect runs.
	t.progress = -1.0f;
	// Both fades give up half the excess: 0.8 and 0.6 exceed 1 by 0.4, so each loses 0.2, giving
	// 0.6 and 0.4.
	if (t.fadeIn + t.fadeOut > 1.0f) {
		const float excess = (t.fadeIn + t.fadeOut - 1.0f) * 0.5f;
		t.fadeIn = std::max(t.fadeIn - excess, 0.0f);
		t.fadeOut = std::max(t.fadeOut - excess, 0.0f);
	}
	t.affectAlpha = odb->QueryBoolValue(key, "bAffectAlpha", nullptr);
	t.affectColour = odb->QueryBoolValue(key, "bAffectColor", nullptr);
	t.affectMovement = odb->QueryBoolValue(key, "bAffectMovement", nullptr);
	t.speed = 1.0f;
	t.intensity = 1.0f;
	t.fadeMode = PFX_FADE_TIMER;
}

// The sound key is 0 when the name is missing, unknown or there is no sound system, which leaves
// hasSound off in ReadDefinition; the fade times are read only for a resolved sound.
void CPostFX::ReadSound(long key, SPostFXDesc& record)
{
	IObjectDataBase* odb = PostFXOdb();
	base::CString name;
	if (!odb->QueryStringValue(key, "sSoundName", name))
		return;
	ISoundSystem* sound = ISoundSystem::m_pSingleton;
	record.soundKey = sound ? sound->GetSoundKey(name.c_str()) : 0;
	if (record.soundKey != 0) {
		record.soundFadeIn = odb->QueryFloatValue(key, "fFadeIn", nullptr);
		record.soundFadeOut = odb->QueryFloatValue(key, "fFadeOut", nullptr);
	}
}
