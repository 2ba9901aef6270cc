/*
 * Hands 2D vertex code the scene singleton's screen z and rhw, or the header constants while no
 * scene exists.
 */
#include "ui/ScreenPlane.h"

#include "render/scene/Brell3D.h"

namespace ui {

void ScreenPlane(float& z, float& rhw)
{
	if (const IBrell3D* scene = IBrell3D::m_pSingleton) {
		z = scene->m_fScreenVertexZ;
		rhw = scene->m_fScreenVertexRHW;
		return;
	}
	z = kScreenVertexZ;
	rhw = kScreenVertexRHW;
}

}  // namespace ui
