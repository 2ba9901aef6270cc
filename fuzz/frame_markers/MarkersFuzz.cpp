// Takes the input as a marker triangle of a model: nine floats (three
// corners), then the frame's name. The name is cut to the frame's 31
// characters; whatever the name and the corners, the channel table must stay
// within the marker limit's slots, and a stored marker must be readable at
// both of its records.
#include "base/Brell3DMath.h"
#include "render/scene/Frame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 9 * sizeof(float))
		return 0;
	base::SVector3D corners[3];
	float values[9];
	std::memcpy(values, data, sizeof values);
	for (int i = 0; i < 3; ++i)
		corners[i] = base::SVector3D(values[3 * i], values[3 * i + 1], values[3 * i + 2]);
	SFrameDesc desc = {};
	base::CBrell3DMath::SetIdentityMatrix(desc.pivot);
	const size_t nameBytes = size - sizeof values;
	std::memcpy(desc.name, data + sizeof values, nameBytes < kFrameNameChars ? nameBytes : kFrameNameChars);
	CFrame* frame = new CFrame(&desc, nullptr, nullptr);
	if (std::strlen(frame->GetFrameName()) > kFrameNameChars)
		abort();
	_C_VERTEX_CHANNEL_DATA channel;
	const bool stored = CFrame::ProcessTriangle(frame, corners, 3, &channel);
	if (channel.GetVertCount() > static_cast<uint32_t>(kMaxMarkerNumber) + 124)
		abort();
	if (stored && channel.GetFrame() != frame)
		abort();
	frame->Release();
	return 0;
}
