// CGridLine: a walk over the cells of a 2D grid crossed by a line, for the
// collision grid's line query and the terrain's line tests. Positions are
// signed 64-bit fixed-point values: the upper 32 bits are the cell, the lower
// 32 bits the position inside it.
#pragma once

#include <cstdint>

class CGridLine
{
public:
	CGridLine() = default;
	virtual ~CGridLine();

	void Init(int64_t startX, int64_t startY, int64_t endX, int64_t endY);
	// Steps into the next cell crossed; false once the end cell is reached.
	bool Next();
	void GetCell(int32_t& x, int32_t& y) const
	{
		x = m_iCurrentX;
		y = m_iCurrentY;
	}

private:
	int32_t m_iEndX = 0;
	int32_t m_iEndY = 0;
	int32_t m_iCurrentX = 0;
	int32_t m_iCurrentY = 0;
	uint32_t m_uFractionX = 0;  // 0 at the cell's lower border, 0xFFFFFFFF at its upper
	uint32_t m_uFractionY = 0;
	double m_fDirectionX = 0.0;  // unit length
	double m_fDirectionY = 0.0;
	int m_iStepX = 1;
	int m_iStepY = 1;
};
