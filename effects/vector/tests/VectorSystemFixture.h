// The vector system over the recording device (640 x 480, identity
// transforms), with the game time and the configuration saved and restored.
#pragma once

#include "base/Global.h"
#include "effects/testing/RecordingDevice.h"
#include "effects/vector/QuadList.h"
#include "effects/vector/VectorSystem.h"
#include "engine/gdb/GameRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vectortest {

// The ends of one drawn line, from the degenerate quad's first and third
// vertex.
struct SDrawnLine
{
	float x1, y1, z1, x2, y2, z2;
	uint32_t colour;
	bool screen;
};

class VectorSystemTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_uSavedTime = base::blGlobal.GameTime;
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.GameTime = 1000;
		base::blGlobal.pConfig = nullptr;
		device = std::make_unique<effectstest::CRecordingDevice>();
		vectors = new C2DVectorSystem();
	}
	void TearDown() override
	{
		vectors->Release();
		device.reset();
		base::blGlobal.GameTime = m_uSavedTime;
		base::blGlobal.pConfig = m_pSavedConfig;
	}

	// The lines the device drew (both lists) during one Render.
	std::vector<SDrawnLine> RenderLines(int row)
	{
		device->ClearCalls();
		vectors->Render(row);
		return Drawn();
	}
	std::vector<SDrawnLine> Drawn() const
	{
		std::vector<SDrawnLine> out;
		for (const effectstest::SDrawCall& d : device->Draws()) {
			const bool screen = d.vertexFormat == kScreenVertexFormat;
			for (size_t q = 0; q + 5 < d.indices.size(); q += 6) {
				const size_t a = d.indices[q] - d.minIndex, b = d.indices[q + 2] - d.minIndex;
				SDrawnLine l = {};
				float va[5] = {}, vb[5] = {};
				std::memcpy(va, d.vertices.data() + a * d.stride, d.stride < 20 ? d.stride : 20);
				std::memcpy(vb, d.vertices.data() + b * d.stride, d.stride < 20 ? d.stride : 20);
				l = {va[0], va[1], va[2], vb[0], vb[1], vb[2], 0, screen};
				std::memcpy(&l.colour, d.vertices.data() + a * d.stride + (screen ? 16 : 12), 4);
				out.push_back(l);
			}
		}
		return out;
	}

	std::unique_ptr<effectstest::CRecordingDevice> device;
	C2DVectorSystem* vectors = nullptr;
	gdb::T_CONFIG config = {};

private:
	uint32_t m_uSavedTime = 0;
	void* m_pSavedConfig = nullptr;
};

}  // namespace vectortest
