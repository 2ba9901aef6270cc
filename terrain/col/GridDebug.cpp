/*
 * Draws debug markers, lines and spheres at world positions: each is turned into scene coordinates
 * by subtracting SceneOffset and handed to the vector drawing system. Each function makes a
 * CVectors on its stack, which queries the system only when it is registered and releases the
 * reference when the call returns.
 */
#include "terrain/col/GridDebug.h"

#include "base/InstanceMill.h"
#include "effects/vector/VectorSystem.h"
#include "render/scene/Brell3D.h"

namespace col {

namespace {

constexpr int kSphereSegments = 8;

// The vector drawing system with a reference for the duration of one call.
class CVectors
{
public:
	CVectors()
	{
		if (base::InstanceMill.BComInterfaceExists(base::IID_2DVECTORSYSTEM))
			base::InstanceMill.BComQueryInterface(base::IID_2DVECTORSYSTEM, &m_pObject, "CCollisionGrid");
		// When nothing was queried the cast gives null, so operator bool is false and the caller
		// draws nothing.
		m_pVectors = dynamic_cast<C2DVectorSystem*>(static_cast<base::IBComInterface*>(m_pObject));
	}
	~CVectors()
	{
		if (m_pObject)
			static_cast<base::IBComInterface*>(m_pObject)->Release();
	}
	C2DVectorSystem* operator->() const { return m_pVectors; }
	explicit operator bool() const { return m_pVectors != nullptr; }

private:
	void* m_pObject = nullptr;
	C2DVectorSystem* m_pVectors = nullptr;
};

}  // namespace

base::SVector3D SceneOffset()
{
	return CurrentSceneOffset();
}

namespace debug {

void MarkWorldPoint(const base::CWorldCoordinate& position, float size, uint32_t colour, int durationMs)
{
	if (CVectors vectors; vectors)
		vectors->MarkPoint(position.GetRelativePosition(SceneOffset()), size, nullptr, colour, durationMs);
}

void DrawWorldLine(const base::CWorldCoordinate& from, const base::CWorldCoordinate& to, uint32_t colour, int)
{
	if (CVectors vectors; vectors) {
		const base::SVector3D offset = SceneOffset();
		const Mgc::Vector3 a = from.GetRelativePosition(offset), b = to.GetRelativePosition(offset);
		const float fa[3] = {a.x, a.y, a.z}, fb[3] = {b.x, b.y, b.z};
		// The line goes through the IMCRenderer DrawLine, which takes float arrays and no
		// duration, so the duration argument is not used.
		static_cast<IMCRenderer*>(vectors.operator->())->DrawLine(fa, fb, colour);
	}
}

void DrawWorldSphere(const Mgc::Sphere& sphere, uint32_t colour, int durationMs)
{
	if (CVectors vectors; vectors) {
		const base::SVector3D offset = SceneOffset();
		Mgc::Sphere scene = sphere;
		// Only the centre is moved into scene coordinates; the radius stays as given.
		scene.Center -= offset;
		vectors->RenderSphere(scene, kSphereSegments, colour, durationMs);
	}
}

}  // namespace debug

}  // namespace col
