// A vector model loaded from the bytes of a file, then its instance slots
// taken, released, queued and placed. Every line kept must have finite ends.
#include "effects/vector/VectorObject.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	C2DVectorObject* object = Create2DVectorObject();
	if (!object)
		return 0;
	object->LoadBytes(reinterpret_cast<const char*>(data), size);
	for (const SLineRecord& r : object->Lines())
		for (int i = 0; i < 3; ++i)
			if (!std::isfinite(r.p1[i]) || !std::isfinite(r.p2[i]))
				abort();
	SVectorInstanceHandle a, b;
	object->CreateInstance(a);
	object->CreateInstance(b);
	object->ReleaseInstance(a);
	object->CreateInstance(a);
	object->Transform(object->GetInstance(a));
	object->QueueInstance(b);  // no vector system registered: nothing queued
	object->ReleaseInstance(b);
	object->ReleaseInstance(b);  // reported: already released
	object->Destroy();
	return 0;
}
