#include "base/GridLine.h"

#include <cmath>

namespace {

constexpr double kNoBorder = 3.4028234663852886e38;  // no crossing along this axis
constexpr double kFractionTop = 4294967295.0;

// Signed: a walk whose cells run from positive to negative (or back) must
// not count the end as reached at its first step.
bool Reached(int32_t current, int32_t end, int step)
{
	return step > 0 ? current >= end : current <= end;
}

double BorderDistance(uint32_t fraction, int step, double direction)
{
	if (direction == 0.0)
		return kNoBorder;
	double left = step < 0 ? double(fraction) : kFractionTop - double(fraction);
	return std::fabs(left / direction);
}

// The low 32 bits of the truncated 64-bit value of d, added with wrapping.
uint32_t Advance(uint32_t fraction, double d)
{
	return fraction + uint32_t(uint64_t(int64_t(d)));
}

}  // namespace

CGridLine::~CGridLine() = default;

void CGridLine::Init(int64_t startX, int64_t startY, int64_t endX, int64_t endY)
{
	m_iStepX = startX < endX ? 1 : -1;
	m_iStepY = startY < endY ? 1 : -1;
	m_iEndX = int32_t(endX >> 32);
	m_iEndY = int32_t(endY >> 32);
	m_iCurrentX = int32_t(startX >> 32);
	m_iCurrentY = int32_t(startY >> 32);
	m_uFractionX = uint32_t(startX);
	m_uFractionY = uint32_t(startY);
	double dx = double(endX) - double(startX);
	double dy = double(endY) - double(startY);
	double len = std::sqrt(dx * dx + dy * dy);
	if (len > 0.0) {
		dx /= len;
		dy /= len;
	}
	m_fDirectionX = dx;
	m_fDirectionY = dy;
}

bool CGridLine::Next()
{
	if (Reached(m_iCurrentX, m_iEndX, m_iStepX) && Reached(m_iCurrentY, m_iEndY, m_iStepY))
		return false;
	double distX = BorderDistance(m_uFractionX, m_iStepX, m_fDirectionX);
	double distY = BorderDistance(m_uFractionY, m_iStepY, m_fDirectionY);
	if (!(distX < distY)) {
		m_iCurrentY = int32_t(uint32_t(m_iCurrentY) + uint32_t(m_iStepY));
		m_uFractionY = m_iStepY > 0 ? 0u : 0xFFFFFFFFu;
		m_uFractionX = Advance(m_uFractionX, distY * m_fDirectionX);
	} else {
		m_iCurrentX = int32_t(uint32_t(m_iCurrentX) + uint32_t(m_iStepX));
		m_uFractionX = m_iStepX > 0 ? 0u : 0xFFFFFFFFu;
		m_uFractionY = Advance(m_uFractionY, distX * m_fDirectionY);
	}
	return true;
}
