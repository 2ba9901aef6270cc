// The depth and reciprocal w that every 2D vertex carries: the scene
// renderer's values, or its initial ones (0 and 100) before it exists.
#pragma once

namespace ui {

constexpr float kScreenVertexZ = 0.0f;
constexpr float kScreenVertexRHW = 100.0f;

void ScreenPlane(float& z, float& rhw);

}  // namespace ui
