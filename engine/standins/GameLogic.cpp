#include "engine/standins/GameLogic.h"

#include "engine/standins/Journal.h"

#include <new>

using engine::standins::NoteWith;

namespace {
double g_LastCampos[3] = {};
}  // namespace

void CCameraSetup::SetCampos(double x, double y, double z)
{
	NoteWith("CCameraSetup::SetCampos", "(%g, %g, %g)", x, y, z);
	g_LastCampos[0] = x;
	g_LastCampos[1] = y;
	g_LastCampos[2] = z;
}

void engine::standins::GetLastCampos(double out[3])
{
	for (int i = 0; i < 3; ++i)
		out[i] = g_LastCampos[i];
}
