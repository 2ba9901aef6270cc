// Frame transformers: what frame animations write into a model instance.
//
// A CFrameTransformer links one animation step to the per-instance records
// of one named frame (the record that takes rotations, the one that takes
// moves, and the frame with the mesh); IObjectInterfaceFrame's
// SetupFrameTransformer binds it. A CFrameTransformerList holds (and owns) the
// transformers of one step. The matrix modifiers compute what is written:
// CMatrixMover moves linearly between two points over the step's period,
// CMatrixRotator turns about an axis, endlessly or up to a maximum angle,
// as an angular motor towards a target, or as a link of a chain whose
// rotations add up. A modifier belongs to one sequence item, which owns it
// together with its transformer list; the records written belong to the
// frame tree and must outlive the item. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Matrix.h"
#include "base/Quaternion.h"
#include "base/Vector3D.h"

#include <cfloat>

class CFrame;
class CFrameInstanceData;
class CSequenceItem;

class CFrameTransformer
{
public:
	CFrameTransformer() = default;
	CFrameTransformer(const CFrameTransformer&) = delete;
	CFrameTransformer& operator=(const CFrameTransformer&) = delete;
	virtual ~CFrameTransformer() = default;

	CFrameInstanceData* GetRotateFrameInstanceData() const { return m_pRotate; }
	void SetRotateFrameInstanceData(CFrameInstanceData* data) { m_pRotate = data; }
	CFrameInstanceData* GetMoveFrameInstanceData() const { return m_pMove; }
	void SetMoveFrameInstanceData(CFrameInstanceData* data) { m_pMove = data; }
	CFrame* GetMeshFrame() const { return m_pMeshFrame; }
	void SetMeshFrame(CFrame* frame) { m_pMeshFrame = frame; }
	// Writes the visibility of both records that are set.
	void SetVisible(bool visible);

private:
	CFrameInstanceData* m_pRotate = nullptr;
	CFrameInstanceData* m_pMove = nullptr;
	CFrame* m_pMeshFrame = nullptr;
};

class CFrameTransformerList : public base::TArray<CFrameTransformer*>
{
public:
	static constexpr uint32_t kCapacity = 16;

	CFrameTransformerList() : base::TArray<CFrameTransformer*>(kCapacity) {}
	~CFrameTransformerList() override;
	CFrameTransformerList(const CFrameTransformerList&) = delete;
	CFrameTransformerList& operator=(const CFrameTransformerList&) = delete;

	// Removing an element deletes the transformer.
	bool OnDelete(CFrameTransformer*& transformer) override;

	// A new unbound transformer at the end of the list.
	CFrameTransformer* AddItem();
	// Copies the matrix into every rotation record and marks it changed.
	void SetRotateMatrix(const base::_SMatrix& matrix);
	void AddQuaternion(base::SQuaternion* q, bool apply);
	void RemoveQuaternion(base::SQuaternion* q);
	void SetVisible(bool visible);
};

class CMatrixModifier
{
public:
	CMatrixModifier() = default;
	CMatrixModifier(const CMatrixModifier&) = delete;
	CMatrixModifier& operator=(const CMatrixModifier&) = delete;
	virtual ~CMatrixModifier() = default;

	virtual void InitTransform() = 0;
	virtual void Reset() = 0;
	virtual void End() = 0;
	virtual void Transform(float blend) = 0;
	virtual void SetFrequency(float frequency) = 0;
	virtual void PreRender() = 0;
	virtual void Step(float seconds) = 0;
	virtual bool IsFinished() = 0;
	virtual bool CanFinish() = 0;

	float GetBlend() const { return m_fBlend; }
	void SetSequenceItem(CSequenceItem* item) { m_pItem = item; }
	CSequenceItem* GetSequenceItem() const { return m_pItem; }
	// Chain links: consecutive rotations of one frame.
	void SetChain(CMatrixModifier* head, CMatrixModifier* previous)
	{
		m_pHead = head;
		m_pPrevious = previous;
	}
	void SetNext(CMatrixModifier* next) { m_pNext = next; }
	CMatrixModifier* GetPrevious() const { return m_pPrevious; }
	CMatrixModifier* GetNext() const { return m_pNext; }
	CMatrixModifier* GetHead() const { return m_pHead ? m_pHead : const_cast<CMatrixModifier*>(this); }
	// Takes the modifier out of its chain, mending the links around it.
	void Unlink();

protected:
	CMatrixModifier* m_pPrevious = nullptr;
	CMatrixModifier* m_pNext = nullptr;
	CMatrixModifier* m_pHead = nullptr;
	float m_fBlend = 0.0f;
	CSequenceItem* m_pItem = nullptr;
};

class CMatrixMover final : public CMatrixModifier
{
public:
	void Initialize(const base::SVector3D& start, const base::SVector3D& end);

	void InitTransform() override { m_fBlend = 0.0f; }
	void Reset() override { m_fBlend = 0.0f; }
	void End() override {}
	// A blend below the current one (the period wrapped) snaps to the end.
	void Transform(float blend) override;
	void SetFrequency(float) override {}
	void PreRender() override;
	void Step(float) override {}
	bool IsFinished() override { return false; }
	bool CanFinish() override { return false; }

	const base::SVector3D& GetResult() const { return m_Result; }

private:
	base::SVector3D m_Start{0.0f, 0.0f, 0.0f};
	base::SVector3D m_End{0.0f, 0.0f, 0.0f};
	base::SVector3D m_Difference{0.0f, 0.0f, 0.0f};
	base::SVector3D m_Result{0.0f, 0.0f, 0.0f};
};

class CMatrixRotator final : public CMatrixModifier
{
public:
	static constexpr float kNone = -FLT_MAX;  // no minimum, or no maximum
	static constexpr float kTwoPi = 6.2831855f;
	static constexpr float kDegrees = 0.017453292f;  // radians per degree

	CMatrixRotator();
	~CMatrixRotator() override;

	void Initialize(const base::SVector3D& axis, float frequency, float direction);
	void SetMinMaxRotate(float minimumDegrees, float maximumDegrees);
	bool SetMinMaxRotateRADIANS(float minimum, float maximum);
	bool SetRotateDir(float direction, bool apply);
	bool CW(bool apply) { return SetRotateDir(-1.0f, apply); }
	bool CCW(bool apply) { return SetRotateDir(1.0f, apply); }
	void RotateRAD(float radians);

	void InitTransform() override;
	void Reset() override;
	void End() override;
	void Transform(float blend) override;
	void SetFrequency(float frequency) override;
	void PreRender() override;
	void Step(float seconds) override;
	bool IsFinished() override { return m_bLimited && m_fTurns == m_fMaxTurns; }
	bool CanFinish() override { return m_bLimited; }

	const base::SQuaternion& GetRotation() const { return m_Rotation; }
	float GetAngle() const { return m_fAngle; }
	float GetTurns() const { return m_fTurns; }
	float GetMaxTurns() const { return m_fMaxTurns; }
	float GetFrequency() const { return m_fFrequency; }
	float GetDirection() const { return m_fDirection; }
	const base::SVector3D& GetAxis() const { return m_Axis; }
	void SetReadLimits(float minimum, float maximum)
	{
		m_fReadMinimum = minimum;
		m_fReadMaximum = maximum;
	}

private:
	bool IsAngularMotor() const;
	bool IsLoopItem() const;
	// This link's start: its minimum angle after the link before it.
	void InitLink();
	void EndLink();
	bool Logs() const;
	static float Wrap(float angle);

	base::SQuaternion m_StepRotation;
	base::SQuaternion m_Rotation;
	float m_fAngle = 0.0f;
	float m_fStepAngle = 0.0f;
	float m_fTurns = 0.0f;
	float m_fFrequency = 0.0f;
	float m_fDirection = 1.0f;
	float m_fLastStepTurns = 0.0f;
	float m_fMinimum = kNone;
	float m_fMaxTurns = kNone;
	float m_fReadMinimum = kNone;
	float m_fReadMaximum = kNone;
	bool m_bLimited = false;
	base::SVector3D m_Axis{0.0f, 1.0f, 0.0f};
};
