// The value plotter: a strip chart of debug and statistics values. Each of a
// fixed number of channels keeps a ring of its latest samples, drawn as a
// polyline inside a screen rectangle through the vector drawing system that
// made the plotter (C2DVectorSystem::CreatePlotter). Main thread only.
#pragma once

#include "base/Matrix.h"
#include "base/Vector3D.h"
#include "platform/mgc/Mgc.h"

#include <cstdint>

namespace base {
// A point of the screen in pixels, y growing downwards.
struct tagPOINT2DI
{
	int32_t x, y;
};
}  // namespace base

// The debug drawing of the vector drawing system (object 6): the 2D line the
// plotter draws through and the 3D shapes of the scene's debug helpers, all
// in scene coordinates. A lifetime of -1 draws for one frame.
class IVectorSystem
{
public:
	// The id of a line from from to to (z 0) while the system's drawing is
	// on, else -1 and nothing drawn.
	virtual int DrawLine(const base::tagPOINT2DI& from, const base::tagPOINT2DI& to, uint32_t colour, int flag) = 0;
	// The same for a line between two scene points.
	virtual int DrawLine(const base::SVector3D& from, const base::SVector3D& to, uint32_t colour, int lifetime) = 0;
	// A point marker of the size, moved by the matrix when one is given.
	virtual void MarkPoint(const base::SVector3D& position, float size, const base::_SMatrix* matrix, uint32_t colour,
	                       int lifetime) = 0;
	// The twelve edges of an oriented box.
	virtual void RenderOBB(const Mgc::Box3& box, uint32_t colour, int lifetime) = 0;
	// Three great circles of the sphere in segments each.
	virtual void RenderSphere(const Mgc::Sphere& sphere, int segments, uint32_t colour, int lifetime) = 0;
	// A text at a scene point, drawn this frame where the point is on screen.
	virtual void Add3DText(const base::SVector3D& position, const char* text, uint32_t colour) = 0;

protected:
	~IVectorSystem() = default;
};

constexpr uint32_t kPlotterFrameColour = 0xFFFFFFFFu;
constexpr uint32_t kPlotterDefaultColour = 0xFF808080u;

// A plain interface: no reference count; the vector system deletes it.
class IPlotter
{
public:
	// Sample-count samples of 0 for each channel (range 0..0, grey); false
	// only when the records cannot be allocated. A channel count below 1
	// gives no channels, a sample count below 1 channels without samples.
	virtual bool SetSize(int32_t sampleCount, int32_t channelCount) = 0;
	// A channel out of range is ignored.
	virtual void SetChannel(int32_t channel, float minimum, float maximum, uint32_t colour) = 0;
	// Clamped into the channel's range, written at its ring position.
	virtual void AddValue(int32_t channel, float value) = 0;
	// The frame and each channel's polyline, sample 0 leftmost; the value 0
	// lies on the vertical middle and a channel's range enters only through
	// the scale height / (maximum - minimum). A white vertical line marks the
	// oldest sample, the next one to be written.
	virtual void Draw(const base::tagPOINT2DI& topLeft, const base::tagPOINT2DI& bottomRight) = 0;

protected:
	~IPlotter() = default;
};

class CPlotter final : public IPlotter
{
public:
	explicit CPlotter(IVectorSystem* owner) : m_pOwner(owner) {}
	~CPlotter();
	CPlotter(const CPlotter&) = delete;
	CPlotter& operator=(const CPlotter&) = delete;

	bool SetSize(int32_t sampleCount, int32_t channelCount) override;
	void SetChannel(int32_t channel, float minimum, float maximum, uint32_t colour) override;
	void AddValue(int32_t channel, float value) override;
	void Draw(const base::tagPOINT2DI& topLeft, const base::tagPOINT2DI& bottomRight) override;

	struct SChannel
	{
		float minimum;
		float maximum;
		uint32_t colour;
		int32_t writePosition;
		float* samples;
	};
	const SChannel* Channel(int32_t channel) const;

private:
	void FreeChannels();

	IVectorSystem* m_pOwner;  // not counted
	int32_t m_iSampleCount = 0;
	int32_t m_iChannelCount = 0;
	SChannel* m_pChannels = nullptr;
};
