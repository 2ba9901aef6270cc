/*
 * Checks a walker that steps through grid cells from a start point to an end point, with positions
 * in fixed point where one cell is 2^32 units. Walk converts cell coordinates to that form,
 * records the first cell from GetCell, then calls Next and records a cell each time until Next
 * returns false. The tables check the order of cells for lines along an axis, shallow and steep
 * lines, and lines through negative cells. They also check that every walk stops in the end
 * point's cell and moves to one neighbouring cell at a time.
 */
#include "base/GridLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The upper 32 bits hold the cell index and the lower 32 the position inside it, so 1.5 cells is 3
// * 2^31.
constexpr int64_t kCell = int64_t(1) << 32;

int64_t Pos(double cells)
{
	// For exactly representable fractions the cast loses nothing: -0.5 becomes -2^31, whose
	// floored cell is -1, as the negative row expects.
	return int64_t(cells * double(kCell));
}

std::vector<std::pair<int32_t, int32_t>> Walk(double sx, double sy, double ex, double ey)
{
	CGridLine g;
	g.Init(Pos(sx), Pos(sy), Pos(ex), Pos(ey));
	std::vector<std::pair<int32_t, int32_t>> cells;
	int32_t x, y;
	g.GetCell(x, y);
	cells.push_back({x, y});
	// The guard stops a walk that never ends after 100 steps, so the test fails instead of
	// hanging; EndsInEndCell checks the size stays below 100.
	for (int guard = 0; guard < 100 && g.Next(); ++guard) {
		g.GetCell(x, y);
		cells.push_back({x, y});
	}
	return cells;
}

using Cells = std::vector<std::pair<int32_t, int32_t>>;

}  // namespace

TEST(GridLine, Walks)
{
	struct Row { double sx, sy, ex, ey; Cells cells; };
	const Row rows[] = {
		{0.5, 0.5, 0.7, 0.9, {{0, 0}}},                               // same cell
		{0.5, 0.5, 3.5, 0.5, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},       // along +x
		{3.5, 0.5, 0.5, 0.5, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}},       // along -x
		{0.5, 0.5, 0.5, 2.5, {{0, 0}, {0, 1}, {0, 2}}},               // along +y
		{0.5, 0.2, 2.5, 1.4, {{0, 0}, {1, 0}, {1, 1}, {2, 1}}},       // shallow
		{-0.5, -0.5, -2.5, 0.5, {{-1, -1}, {-2, -1}, {-2, 0}, {-3, 0}}},  // negative cells
		{0.2, 0.1, 1.3, 2.6, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}},
		// Across cell 0 in both directions.
		{1.5, 0.5, -1.5, 0.5, {{1, 0}, {0, 0}, {-1, 0}, {-2, 0}}},
		{0.5, -1.5, 0.5, 1.5, {{0, -2}, {0, -1}, {0, 0}, {0, 1}}},
	};
	for (const Row& r : rows)
		EXPECT_EQ(Walk(r.sx, r.sy, r.ex, r.ey), r.cells) << r.sx << "," << r.sy << " -> " << r.ex << "," << r.ey;
}

TEST(GridLine, EndsInEndCell)
{
	const double ends[][4] = {{0.1, 0.1, 7.9, 3.3}, {5.5, 9.9, -3.2, 0.4}, {0.9, 0.1, 0.1, 5.9}, {2.5, 2.5, 2.6, -4.4}};
	for (const auto& e : ends) {
		Cells c = Walk(e[0], e[1], e[2], e[3]);
		ASSERT_LT(c.size(), 100u);
		// The expected end cell is the floor, so an end at -3.2 must finish in cell -4, not -3.
		EXPECT_EQ(c.back().first, int32_t(std::floor(e[2])));
		EXPECT_EQ(c.back().second, int32_t(std::floor(e[3])));
		// Each step moves to a neighbouring cell.
		for (size_t i = 1; i < c.size(); ++i)
			EXPECT_EQ(std::abs(c[i].first - c[i - 1].first) + std::abs(c[i].second - c[i - 1].second), 1);
	}
}
