// The camera flight of camera modes 8 and 9: eye, look-at point and up move
// along a list of key frames, linearly between neighbouring keys, each
// segment taking the duration of the key it ends at. A flight plays once
// (mode 0) or loops (mode 1); the builders of CCameraSetup make the flights
// the game uses (a look-at flight, a commander flight, a circle flight that
// loops until the mode changes). There is one flight in the process
// (CameraFlight()); CCameraSetup::StepCameraFlight steps it once per frame.
// Main thread only.
#pragma once

#include "base/Vector3D.h"
#include "game/items/FixedStepTicker.h"

#include <cstdint>
#include <vector>

struct _SCameraFlightKey
{
	base::SVector3D eye;
	float eyeW = 0.0f;
	base::SVector3D lookAt;
	float lookAtW = 0.0f;
	base::SVector3D up;
	float upW = 0.0f;
	float duration = 0.0f;  // seconds of the segment that ends here
};

// The two keys a flight segment runs between.
class CMCCameraItemPair
{
public:
	// Takes the keys at the two indices (an index past the list becomes 0).
	void QueryItems();
	void SetKeys(const std::vector<_SCameraFlightKey>* keys) { m_pKeys = keys; }
	void SetIndices(int first, int next)
	{
		m_iFirst = first;
		m_iNext = next;
	}
	int GetFirstIndex() const { return m_iFirst; }
	int GetNextIndex() const { return m_iNext; }
	const _SCameraFlightKey* GetFirst() const { return m_pFirst; }
	const _SCameraFlightKey* GetNext() const { return m_pNext; }

private:
	int m_iFirst = 0;
	int m_iNext = 1;
	const _SCameraFlightKey* m_pFirst = nullptr;
	const _SCameraFlightKey* m_pNext = nullptr;
	const std::vector<_SCameraFlightKey>* m_pKeys = nullptr;
};

class CCameraFlight
{
public:
	enum EPlayMode : int
	{
		ePlayOnce = 0,
		eLoop = 1,
	};

	CCameraFlight();

	// Empties the flight (clock, keys and their storage, play mode 0).
	void Reset();
	void AddKey(const base::SVector3D& eye, const base::SVector3D& lookAt, const base::SVector3D& up,
	            float duration);
	void SetPlayMode(int mode) { m_iPlayMode = mode; }
	// The first segment starts; the output is the first key.
	void Start();
	// After the last key the flight goes on from the last key to key first.
	void SetLoopRange(int first, int last)
	{
		m_iLoopFirst = first;
		m_iLoopLast = last;
	}
	// One step of dt seconds.
	void Step(float dt);
	// One frame at the application time: the first only takes the time.
	// Whether it stepped.
	bool Frame(uint32_t now);

	bool IsEmpty() const { return m_Keys.empty(); }
	bool IsFinished() const { return m_bFinished; }
	size_t GetKeyCount() const { return m_Keys.size(); }
	const _SCameraFlightKey& GetKey(size_t i) const { return m_Keys[i]; }
	const CMCCameraItemPair& GetPair() const { return m_Pair; }
	const base::SVector3D& GetEye() const { return m_vEye; }
	const base::SVector3D& GetLookAt() const { return m_vLookAt; }
	const base::SVector3D& GetUp() const { return m_vUp; }

private:
	void Advance();

	CFixedStepTicker m_Ticker;
	const _SCameraFlightKey* m_pA = nullptr;
	const _SCameraFlightKey* m_pB = nullptr;
	base::SVector3D m_vEye{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vLookAt{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vUp{0.0f, 1.0f, 0.0f};
	std::vector<_SCameraFlightKey> m_Keys;
	CMCCameraItemPair m_Pair;
	int m_iPlayMode = ePlayOnce;
	bool m_bFinished = false;
	int m_iLoopFirst = 0;
	int m_iLoopLast = 0;
	uint32_t m_uClock = 0;
};

// The flight of the process.
CCameraFlight& CameraFlight();
