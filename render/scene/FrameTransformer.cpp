/*
 * Drives frame motion for animation items. An item's transformer list owns CFrameTransformer
 * objects that point at the frame instance records to move or rotate, and the modifiers write into
 * those records. A modifier's Transform works out its result for a blend value within a cycle, and
 * PreRender then writes that result into the records and marks them changed. The mover writes the
 * translation row of each record's local matrix. The rotator writes either a matrix or a pointer
 * pushed onto each record's quaternion stack. Rotators can be chained through previous, next and
 * head links, each rotation built on the one before it, so starting or ending a link first ends
 * every link ahead of it, head first.
 */
#include "render/scene/FrameTransformer.h"

#include "base/Global.h"
#include "base/Logging.h"
#include "render/scene/FrameAnimation.h"
#include "render/scene/Frame.h"

#include <cmath>

// --- Transformers ---

void CFrameTransformer::SetVisible(bool visible)
{
	// Writes visibility to the rotate target and the move target, whichever exist.
	if (m_pRotate)
		m_pRotate->m_bVisible = visible ? 1 : 0;
	if (m_pMove)
		m_pMove->m_bVisible = visible ? 1 : 0;
}

CFrameTransformerList::~CFrameTransformerList()
{
	// The list owns its transformers, so each is deleted before the list is cleared.
	for (CFrameTransformer* t : *this)
		delete t;
	Clear();
}

bool CFrameTransformerList::OnDelete(CFrameTransformer*& transformer)
{
	// Deletes the removed transformer and nulls its slot.
	delete transformer;
	transformer = nullptr;
	return true;
}

CFrameTransformer* CFrameTransformerList::AddItem()
{
	// The new transformer belongs to the list, which deletes it.
	auto* t = new CFrameTransformer();
	Add(t);
	return t;
}

void CFrameTransformerList::SetRotateMatrix(const base::_SMatrix& matrix)
{
	// Touches only transformers with a rotate record, replacing the whole local matrix,
	// translation included.
	for (CFrameTransformer* t : *this)
		if (CFrameInstanceData* data = t->GetRotateFrameInstanceData()) {
			data->m_LocalMatrix = matrix;
			data->m_bChanged = 1;
		}
}

void CFrameTransformerList::AddQuaternion(base::SQuaternion* q, bool)
{
	// Each record keeps the quaternion pointer itself, so the quaternion must stay alive while
	// listed; the rotator removes it in its destructor.
	for (CFrameTransformer* t : *this)
		if (CFrameInstanceData* data = t->GetRotateFrameInstanceData())
			data->AddQuaternion(q);
}

void CFrameTransformerList::RemoveQuaternion(base::SQuaternion* q)
{
	for (CFrameTransformer* t : *this)
		if (CFrameInstanceData* data = t->GetRotateFrameInstanceData())
			data->RemoveQuaternion(q);
}

void CFrameTransformerList::SetVisible(bool visible)
{
	for (CFrameTransformer* t : *this)
		t->SetVisible(visible);
}

// --- Mover ---

void CMatrixMover::Initialize(const base::SVector3D& start, const base::SVector3D& end)
{
	m_fBlend = 0.0f;
	m_Start = start;
	m_End = end;
	m_Difference = base::SVector3D(end.x - start.x, end.y - start.y, end.z - start.z);
}

void CMatrixMover::Transform(float blend)
{
	// A blend lower than the last is taken as 1: the result snaps to the end and stays there until
	// Initialize resets the blend. For example, from (0,0,0) to (2,0,0), blend 0.25 gives
	// (0.5,0,0), and a later 0.1 gives (2,0,0).
	m_fBlend = blend < m_fBlend ? 1.0f : blend;
	m_Result = base::SVector3D(m_Start.x + m_Difference.x * m_fBlend, m_Start.y + m_Difference.y * m_fBlend,
	                           m_Start.z + m_Difference.z * m_fBlend);
	if (m_pItem && m_pItem->GetAnimation()->IsLogging())
		logging.Log(base::LOG_INFO, "TMatrixMover::Transform() fBlend(%f) result(%f, %f, %f)", double(m_fBlend),
		            double(m_Result.x), double(m_Result.y), double(m_Result.z));
}

void CMatrixMover::PreRender()
{
	if (!m_pItem)
		return;
	for (CFrameTransformer* t : m_pItem->GetTransformers())
		if (CFrameInstanceData* data = t->GetMoveFrameInstanceData()) {
			// Changes only the translation row, leaving any rotation in the local matrix.
			data->m_LocalMatrix.m[3][0] = m_Result.x;
			data->m_LocalMatrix.m[3][1] = m_Result.y;
			data->m_LocalMatrix.m[3][2] = m_Result.z;
			data->m_bChanged = 1;
		}
}

// --- Rotator ---

CMatrixRotator::CMatrixRotator()
{
	Initialize(base::SVector3D::UNIT_Y, 1.0f / 360.0f, 1.0f);
}

// Unlinking first gives later links a new head before the rotation is withdrawn.
CMatrixRotator::~CMatrixRotator()
{
	Unlink();
	if (!m_pItem)
		return;
	// A stacked rotation is referenced by the frames' rotation lists: it
	// leaves them with the rotator.
	if (m_pItem->UseQuaterionStack())
		m_pItem->GetTransformers().RemoveQuaternion(&m_Rotation);
	m_pItem->ResetTransform();
}

bool CMatrixRotator::IsAngularMotor() const
{
	return m_pItem && m_pItem->IsKind(animation::ANGULARMOTOR);
}

bool CMatrixRotator::IsLoopItem() const
{
	return m_pItem && m_pItem->IsKind(animation::LOOP);
}

bool CMatrixRotator::Logs() const
{
	return m_pItem && m_pItem->GetAnimation()->IsLogging();
}

float CMatrixRotator::Wrap(float angle)
{
	// fmod keeps the sign, so negative angles get 2π added; for example, -π/2 becomes 3π/2. A
	// result of exactly 2π after rounding folds to 0.
	angle = std::fmod(angle, kTwoPi);
	if (angle < 0.0f)
		angle += kTwoPi;
	return angle >= kTwoPi ? 0.0f : angle;
}

void CMatrixRotator::Initialize(const base::SVector3D& axis, float frequency, float direction)
{
	m_Axis = axis;
	m_Axis.Normalize();
	m_fFrequency = frequency;
	// Only the sign of direction counts, and zero counts as negative.
	m_fDirection = direction > 0.0f ? 1.0f : -1.0f;
	m_fStepAngle = m_fTurns = m_fLastStepTurns = m_fBlend = 0.0f;
	// Only the head of a chain sets up the transform here.
	if (!m_pPrevious)
		InitTransform();
}

void CMatrixRotator::SetMinMaxRotate(float minimumDegrees, float maximumDegrees)
{
	// kNone leaves the bound off, a minimum near zero snaps to 0, and kDegrees turns degrees into
	// radians.
	if (minimumDegrees == kNone)
		m_fMinimum = kNone;
	else if (std::fabs(minimumDegrees) <= 1e-6f)
		m_fMinimum = 0.0f;
	else
		m_fMinimum = minimumDegrees * kDegrees;
	if (maximumDegrees == kNone)
		m_fMaxTurns = kNone;
	else
		m_fMaxTurns = (maximumDegrees * kDegrees - (m_fMinimum != kNone ? m_fMinimum : 0.0f)) / kTwoPi;
	m_bLimited = m_fMaxTurns != kNone;
}

bool CMatrixRotator::SetMinMaxRotateRADIANS(float minimum, float maximum)
{
	const bool minimumChanged = minimum != m_fMinimum;
	if (minimumChanged)
		m_fMinimum = minimum;
	const float maxTurns = (maximum - minimum) / kTwoPi;
	// An unchanged span returns whether the minimum changed.
	if (maxTurns == m_fMaxTurns)
		return minimumChanged;
	m_fMaxTurns = maxTurns;
	m_bLimited = m_fMaxTurns != kNone;
	// If the new span is shorter than the turns already made, the rotation ends at once and is
	// pushed out. Angular motors are excluded, because Step chases m_fMaxTurns for them.
	if (!IsAngularMotor() && m_fMaxTurns >= 0.0f && m_fTurns > m_fMaxTurns) {
		End();
		PreRender();
	}
	return true;
}

void CMatrixModifier::Unlink()
{
	// Removes this link from the doubly linked chain. Later links headed by it get a new head: its
	// own head if it had a previous link, else the next link, which now starts the chain.
	if (m_pPrevious && m_pPrevious->m_pNext == this)
		m_pPrevious->m_pNext = m_pNext;
	if (m_pNext) {
		m_pNext->m_pPrevious = m_pPrevious;
		CMatrixModifier* head = m_pPrevious ? GetHead() : m_pNext;
		for (CMatrixModifier* m = m_pNext; m; m = m->m_pNext)
			if (m->m_pHead == this)
				m->m_pHead = head;
	}
	m_pPrevious = m_pNext = m_pHead = nullptr;
}

void CMatrixRotator::InitTransform()
{
	// The links before this one end, head first; walked, not recursed, so
	// a long chain costs its length and no stack.
	for (CMatrixModifier* m = GetHead(); m && m != this; m = m->GetNext())
		if (auto* link = dynamic_cast<CMatrixRotator*>(m))
			link->EndLink();
	InitLink();
}

void CMatrixRotator::EndLink()
{
	InitLink();
	if (!m_bLimited)
		return;
	// An unlimited link stays at its start, while a limited one jumps to the end of its span on
	// top of that start.
	m_fTurns = m_fMaxTurns;
	m_fAngle = Wrap(m_fDirection * m_fMaxTurns * kTwoPi);
	m_Rotation = m_Rotation * base::SQuaternion(m_Axis, m_fAngle);
}

void CMatrixRotator::InitLink()
{
	// The start rotation is the minimum angle about the axis, composed with the previous rotator's
	// current rotation; a first link instead resets its item's transform.
	if (m_fMinimum == kNone || m_fMinimum == 0.0f)
		m_Rotation = base::SQuaternion::Identity();
	else
		m_Rotation = base::SQuaternion(m_Axis, m_fDirection * m_fMinimum);
	if (auto* previous = dynamic_cast<CMatrixRotator*>(m_pPrevious))
		m_Rotation = m_Rotation * previous->m_Rotation;
	else if (m_pItem)
		m_pItem->ResetTransform();
	m_fAngle = 0.0f;
}

void CMatrixRotator::Reset()
{
	m_fStepAngle = m_fLastStepTurns = m_fTurns = m_fBlend = 0.0f;
	InitTransform();
}

void CMatrixRotator::Transform(float t)
{
	// Skipped for angular motors (driven by Step), for zero frequency and for a zero span.
	if (IsAngularMotor() || m_fFrequency == 0.0f || (m_bLimited && m_fMaxTurns == 0.0f))
		return;
	t = std::fabs(t);
	// A blend that went back is taken as the end of the cycle, as in the mover.
	if (t < m_fBlend)
		t = 1.0f;
	const float period = m_pItem ? m_pItem->GetPeriod() : 1.0f;
	// A step's turns are the blend's advance times the item's period times the frequency; for
	// example, period 2, frequency 0.5 and blend 0.25 to 0.5 give 0.125 turns, π/4 radians.
	const float stepTurns = (t - m_fBlend) * period * m_fFrequency;
	// Rebuilds the step quaternion only when the step size changes by more than 1e-6.
	if (std::fabs(stepTurns - m_fLastStepTurns) > 1e-6f) {
		m_fStepAngle = stepTurns * m_fDirection * kTwoPi;
		m_fLastStepTurns = stepTurns;
		if (m_bLimited && Logs())
			logging.Log(base::LOG_INFO, "Frequency(%f) fRotationAngle(%.6f ~ %.6f\xB0) ", double(m_fFrequency),
			            double(m_fStepAngle), double(m_fStepAngle / kDegrees));
		m_StepRotation = base::SQuaternion(m_Axis, m_fStepAngle);
	}
	if (m_fBlend < t) {
		m_fBlend = t;
		// At the span's end, a loop item restarts from zero turns and any other item holds.
		if (m_bLimited && m_fTurns >= m_fMaxTurns) {
			if (IsLoopItem()) {
				m_fTurns = 0.0f;
				InitTransform();
			}
		} else {
			m_fTurns += stepTurns;
			m_fAngle = Wrap(m_fAngle + m_fStepAngle);
			// Reaching the span calls End, which places the rotation exactly at the span's end
			// instead of adding the last step.
			if (m_bLimited && m_fTurns >= m_fMaxTurns)
				End();
			else
				m_Rotation = m_Rotation * m_StepRotation;
		}
	}
	// Once a cycle is complete, the blend wraps to 0 so the next cycle starts from its beginning.
	if (m_fBlend >= 0.999999f)
		m_fBlend = 0.0f;
	if (m_bLimited && Logs())
		logging.Log(base::LOG_INFO, "Rotations(%f) MaxRotations(%f) RotateAngleSum(%f) gametime(%f)", double(m_fTurns),
		            double(m_fMaxTurns), double(m_fAngle * 57.29578f), double(base::blGlobal.GameTime) * 0.001);
}

void CMatrixRotator::Step(float seconds)
{
	if (!IsAngularMotor())
		return;
	// An angular motor moves m_fTurns toward m_fMaxTurns by |seconds × frequency| turns and never
	// passes it; for example, frequency 0.5 and 0.04 s move 0 toward 0.25 by 0.02.
	const float target = m_fMaxTurns;
	const float delta = std::fabs(seconds * m_fFrequency);
	if (m_fTurns < target)
		m_fTurns = std::fmin(m_fTurns + delta, target);
	else if (m_fTurns > target)
		m_fTurns = std::fmax(m_fTurns - delta, target);
	// A negative count is shifted by one whole turn, and the rotation is set absolute, not
	// composed with earlier links.
	const float turns = m_fTurns < 0.0f ? m_fTurns + 1.0f : m_fTurns;
	const float angle = Wrap(turns * kTwoPi * m_fDirection);
	if (angle != m_fAngle) {
		m_fAngle = angle;
		m_Rotation = base::SQuaternion(m_Axis, m_fAngle);
	}
}

void CMatrixRotator::End()
{
	// Ends every earlier link head first, so each EndLink builds on a finished previous rotation.
	for (CMatrixModifier* m = GetHead(); m && m != this; m = m->GetNext())
		if (auto* link = dynamic_cast<CMatrixRotator*>(m))
			link->EndLink();
	EndLink();
}

void CMatrixRotator::SetFrequency(float frequency)
{
	if (frequency != m_fFrequency)
		m_fFrequency = frequency;
}

bool CMatrixRotator::SetRotateDir(float direction, bool apply)
{
	const float before = m_fDirection;
	m_fDirection = direction > 0.0f ? 1.0f : -1.0f;
	if (m_fDirection != before && apply)
		InitTransform();
	// Returns false in every case; only a real flip with apply set restarts the chain.
	return false;
}

void CMatrixRotator::RotateRAD(float radians)
{
	// Sets an absolute rotation, replacing any chain composition.
	m_Rotation = base::SQuaternion(m_Axis, radians * m_fDirection);
}

void CMatrixRotator::PreRender()
{
	if (!m_pItem)
		return;
	// With the stack, a pointer to m_Rotation is pushed into each rotate record; otherwise a
	// matrix built from it replaces each record's local matrix.
	if (m_pItem->UseQuaterionStack()) {
		m_pItem->GetTransformers().AddQuaternion(&m_Rotation, true);
		return;
	}
	base::_SMatrix matrix;
	m_Rotation.ToMatrix(matrix);
	m_pItem->GetTransformers().SetRotateMatrix(matrix);
}
