#include "base/SpatialHierarchy.h"

#include "base/Assert.h"
#include "base/Matrix.h"

#include <cmath>
#include <cstdlib>
#include <type_traits>

using base::CSphere;
using base::SVector3D;
using TTriangle = CSpatialHierarchy::CTriangleProcess;

namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;  // single-precision machine epsilon
constexpr float kMinAxisSquare = 1e-5f;         // a frame axis shorter than this is replaced
constexpr int kAxisIterations = 10;
// The centroid weights of the axis analysis and of the sort keys differ in
// their last digits; both are kept so that the splits stay as they were.
constexpr float kAxisCentroidWeight = 0.33333334f;
constexpr float kKeyCentroidWeight = 0.33333f;
constexpr float kRefineFirstStep = 0.5f;
constexpr float kRefineStepDecay = 0.9f;
constexpr float kRefineLastStep = 0.0001f;

void ReportHierarchyCheck(const char* text)
{
	base::BrellAssert(1, "Assertion failed: '%s'.", text);
}

SVector3D Normalised(const SVector3D& v, const SVector3D& fallback)
{
	const float square = v.SquaredLength();
	if (square == 0.0f)
		return fallback;
	return v * (1.0f / std::sqrt(square));
}

SVector3D VertexSum(const TTriangle& t)
{
	return t.m_avVertex[0] + t.m_avVertex[1] + t.m_avVertex[2];
}

// 3x3 matrix, nine floats row by row.
class CMatrix3
{
public:
	float& operator()(int r, int c) { return m_af[r * 3 + c]; }
	float operator()(int r, int c) const { return m_af[r * 3 + c]; }

	void Zero()
	{
		for (float& f : m_af)
			f = 0.0f;
	}
	void Scale(float f)
	{
		for (float& e : m_af)
			e *= f;
	}
	void Divide(float s) { Scale(1.0f / s); }

	// Adds d * d^T.
	void AddOuter(const SVector3D& d)
	{
		for (int r = 0; r < 3; ++r)
			for (int c = 0; c < 3; ++c)
				(*this)(r, c) += d[r] * d[c];
	}
	float AbsoluteSum() const
	{
		float sum = 0.0f;
		for (float e : m_af)
			sum += std::fabs(e);
		return sum;
	}
	// Divides by the sum of the absolute entries when that is above 0.
	void NormaliseEntries()
	{
		const float sum = AbsoluteSum();
		if (sum > 0.0f)
			Divide(sum);
	}

	float Cofactor(int r, int c) const
	{
		const int r0 = (r + 1) % 3, r1 = (r + 2) % 3;
		const int c0 = (c + 1) % 3, c1 = (c + 2) % 3;
		return (*this)(r0, c0) * (*this)(r1, c1) - (*this)(r0, c1) * (*this)(r1, c0);
	}
	float Determinant() const
	{
		return (*this)(0, 0) * Cofactor(0, 0) + (*this)(0, 1) * Cofactor(0, 1) + (*this)(0, 2) * Cofactor(0, 2);
	}
	// The adjugate over the determinant; the caller has checked the latter.
	CMatrix3 Inverse() const
	{
		CMatrix3 inv;
		for (int r = 0; r < 3; ++r)
			for (int c = 0; c < 3; ++c)
				inv(r, c) = Cofactor(c, r);
		inv.Divide(Determinant());
		return inv;
	}

	SVector3D operator*(const SVector3D& v) const
	{
		return SVector3D((*this)(0, 0) * v.x + (*this)(0, 1) * v.y + (*this)(0, 2) * v.z,
		                 (*this)(1, 0) * v.x + (*this)(1, 1) * v.y + (*this)(1, 2) * v.z,
		                 (*this)(2, 0) * v.x + (*this)(2, 1) * v.y + (*this)(2, 2) * v.z);
	}

private:
	float m_af[9];
};

constexpr base::_SMatrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// A local frame in the row-vector convention: rows 0 to 2 the axes, row 3
// the position.
class CLocalFrame
{
public:
	CLocalFrame() : m_M(kIdentity) {}

	void SetRow(int r, const SVector3D& v)
	{
		m_M.m[r][0] = v.x;
		m_M.m[r][1] = v.y;
		m_M.m[r][2] = v.z;
	}

	bool IsAffine() const
	{
		return m_M.m[0][3] == 0.0f && m_M.m[1][3] == 0.0f && m_M.m[2][3] == 0.0f && m_M.m[3][3] == 1.0f;
	}

	// (x, y, z, 1) * M; a non-affine matrix divides by the fourth coordinate,
	// and gives (0, 0, 0) when that is too small to divide by.
	SVector3D TransformPoint(const SVector3D& p) const
	{
		const float(&m)[4][4] = m_M.m;
		SVector3D out(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
		              p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
		              p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
		if (IsAffine())
			return out;
		const float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
		if (std::fabs(w) < kFloatEpsilon)
			return SVector3D(0.0f, 0.0f, 0.0f);
		return out * (1.0f / w);
	}

	// The general inverse by cofactors; a singular matrix gives the identity.
	CLocalFrame Inverse() const
	{
		const float* a = &m_M.m[0][0];
		float inv[16];
		inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
		         a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
		inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
		         a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
		inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
		         a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
		inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
		          a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
		inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
		         a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
		inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
		         a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
		inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
		         a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
		inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
		          a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
		inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
		         a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
		inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
		         a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
		inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
		          a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
		inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
		          a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
		inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
		         a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
		inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
		         a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
		inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
		          a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
		inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
		          a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
		const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
		CLocalFrame result;
		if (det == 0.0f)
			return result;
		const float invDet = 1.0f / det;
		float* out = &result.m_M.m[0][0];
		for (int i = 0; i < 16; ++i)
			out[i] = inv[i] * invDet;
		return result;
	}

	// Row 2 = the normal axis w (of unit length), row 1 = the principal axis
	// made orthogonal to it (fallbacks for axes too short or parallel to w),
	// row 0 = row 1 x row 2.
	void SetAxes(const SVector3D& principal, const SVector3D& w)
	{
		const auto orthogonal = [&w](const SVector3D& v) {
			return v - w * (v.Dot(w) / w.Dot(w));
		};
		SVector3D y = orthogonal(principal.SquaredLength() > kMinAxisSquare ? principal : SVector3D::UNIT_Y);
		if (y.SquaredLength() < kMinAxisSquare)
			y = orthogonal(SVector3D::UNIT_Z);
		if (y.SquaredLength() < kMinAxisSquare)
			y = orthogonal(SVector3D::UNIT_Y);
		y = Normalised(y, SVector3D::UNIT_Y);
		SetRow(0, y.Cross(w));
		SetRow(1, y);
		SetRow(2, w);
	}

private:
	base::_SMatrix m_M;
};

// Grows s so that it holds by; a point is a sphere of radius 0.
void Grow(CSphere& s, const CSphere& by)
{
	if (by.IsEmpty())
		return;
	if (s.IsEmpty()) {
		s = by;
		return;
	}
	const SVector3D d = by.m_vCenter - s.m_vCenter;
	const float k = by.m_fRadius - s.m_fRadius;
	const float square = d.SquaredLength();
	if (square > k * k) {
		const float length = std::sqrt(square);
		s.m_vCenter += d * ((k / length + 1.0f) * 0.5f);
		s.m_fRadius = (by.m_fRadius + s.m_fRadius + length) * 0.5f;
	} else if (s.m_fRadius < by.m_fRadius) {
		s = by;
	}
}

CSphere EmptySphere()
{
	CSphere s;
	s.SetEmpty();
	return s;
}

// The sphere grown by every vertex, then its centre walked toward the
// farthest vertex in shrinking steps; the walked sphere is kept when it is
// smaller. Without triangles the sphere stays empty.
CSphere BoundingSphere(const TTriangle* tris, uint32_t count)
{
	CSphere sphere = EmptySphere();
	for (uint32_t i = 0; i < count; ++i)
		for (const SVector3D& v : tris[i].m_avVertex)
			Grow(sphere, CSphere{0.0f, v});
	if (count == 0)
		return sphere;

	SVector3D q = sphere.m_vCenter;
	SVector3D step(0.0f, 0.0f, 0.0f);
	float factor = kRefineFirstStep;
	float radius = 0.0f;
	do {
		q += step * factor;
		float farthest = -1.0f;
		SVector3D far = q;
		for (uint32_t i = 0; i < count; ++i) {
			for (const SVector3D& v : tris[i].m_avVertex) {
				const float square = (v - q).SquaredLength();
				if (square > farthest) {
					farthest = square;
					far = v;
				}
			}
		}
		step = far - q;
		radius = std::sqrt(farthest);
		factor *= kRefineStepDecay;
	} while (factor > kRefineLastStep);
	if (radius < sphere.m_fRadius)
		sphere = CSphere{radius, q};
	return sphere;
}

// Fills u and v of every triangle: its centroid in a frame whose y axis is
// the principal axis of the centroids and whose z axis is the normal axis.
void ComputeSortKeys(TTriangle* tris, uint32_t count)
{
	SVector3D mean(0.0f, 0.0f, 0.0f);
	SVector3D normalSum(0.0f, 0.0f, 0.0f);
	for (uint32_t i = 0; i < count; ++i) {
		const SVector3D* p = tris[i].m_avVertex;
		mean += VertexSum(tris[i]);
		normalSum += (p[1] - p[0]).Cross(p[2] - p[0]);
	}
	mean /= static_cast<float>(3.0 * count);

	// The covariance of the centroids, rescaled after every triangle.
	CMatrix3 k;
	k.Zero();
	SVector3D start(0.0f, 0.0f, 0.0f);
	float startSquare = 0.0f;
	for (uint32_t i = 0; i < count; ++i) {
		const SVector3D d = VertexSum(tris[i]) * kAxisCentroidWeight - mean;
		if (d.SquaredLength() > startSquare) {
			startSquare = d.SquaredLength();
			start = d;
		}
		k.AddOuter(d);
		k.NormaliseEntries();
	}

	SVector3D principal = start;
	for (int i = 0; i < kAxisIterations; ++i)
		principal = k * Normalised(principal, SVector3D::UNIT_Y);

	SVector3D w = normalSum;
	if (k.Determinant() > kFloatEpsilon) {
		CMatrix3 inv = k.Inverse();
		inv.NormaliseEntries();
		for (int i = 0; i < kAxisIterations; ++i)
			w = Normalised(inv * w, SVector3D::UNIT_X);
	}
	w = Normalised(w, SVector3D::UNIT_X);

	CLocalFrame frame;
	frame.SetAxes(principal, w);
	frame.SetRow(3, mean);
	const CLocalFrame local = frame.Inverse();
	for (uint32_t i = 0; i < count; ++i) {
		const SVector3D p = local.TransformPoint(VertexSum(tris[i]) * kKeyCentroidWeight);
		tris[i].m_fU = p.x;
		tris[i].m_fV = p.y;
	}
}

template <class T>
int Descending(T a, T b)
{
	return (a < b) - (a > b);
}
int ByIdDescending(const void* a, const void* b)
{
	return Descending(static_cast<const TTriangle*>(a)->m_u32Id, static_cast<const TTriangle*>(b)->m_u32Id);
}
int ByUDescending(const void* a, const void* b)
{
	return Descending(static_cast<const TTriangle*>(a)->m_fU, static_cast<const TTriangle*>(b)->m_fU);
}
int ByVDescending(const void* a, const void* b)
{
	return Descending(static_cast<const TTriangle*>(a)->m_fV, static_cast<const TTriangle*>(b)->m_fV);
}

void Sort(TTriangle* tris, uint32_t count, int (*compare)(const void*, const void*))
{
	if (count > 1)
		std::qsort(tris, count, sizeof(TTriangle), compare);
}

// Sorts a half by the key of the larger extent, v on a tie.
void SortHalf(TTriangle* tris, uint32_t count)
{
	if (count == 0)
		return;
	float minU = tris[0].m_fU, maxU = minU, minV = tris[0].m_fV, maxV = minV;
	for (uint32_t i = 1; i < count; ++i) {
		minU = std::fmin(minU, tris[i].m_fU);
		maxU = std::fmax(maxU, tris[i].m_fU);
		minV = std::fmin(minV, tris[i].m_fV);
		maxV = std::fmax(maxV, tris[i].m_fV);
	}
	Sort(tris, count, maxU - minU <= maxV - minV ? ByVDescending : ByUDescending);
}

}  // namespace

void CSpatialHierarchy::CopyFrom(const CSpatialHierarchy& src)
{
	if (&src == this)
		return;
	m_SkipTree = src.m_SkipTree;
	m_TriangleIds = src.m_TriangleIds;
}

void CSpatialHierarchy::CreateHierarchy(base::TValArray<CTriangleProcess>& triangles, uint32_t budget)
{
	const uint64_t nodes = static_cast<uint64_t>(kChildren) * budget + 1;
	if (nodes > kMaxNodes) {
		ReportHierarchyCheck("4 * a_u32Budget + 1 <= kMaxNodes");
		return;
	}
	m_TriangleIds.RemoveAll();
	m_SkipTree.Create(static_cast<uint32_t>(nodes));
	TNode* block = NodeBlock();
	if (!block)
		return;  // reported by the tree

	const uint32_t n = static_cast<uint32_t>(triangles.GetSize());
	CreateHierarchyRecursive(0, triangles.GetData(), n, budget);
	if (!m_SkipTree.IsBuildComplete())
		ReportHierarchyCheck("GetSkipTree().IsBuildComplete()");
	block[nodes].m_Value = n;

	m_TriangleIds.SetSize(static_cast<int32_t>(n));
	for (uint32_t i = 0; i < n; ++i)
		m_TriangleIds.SetAt(static_cast<int32_t>(i), triangles.ElementAt(static_cast<int32_t>(i))->m_u32Id);
}

void CSpatialHierarchy::CreateHierarchyRecursive(uint32_t first, CTriangleProcess* tris, uint32_t count,
                                                 uint32_t budget)
{
	if (m_SkipTree.IsBuildComplete()) {
		ReportHierarchyCheck("!GetSkipTree().IsBuildComplete()");
		return;
	}

	uint32_t children = 0;
	if (budget == 0) {
		Sort(tris, count, ByIdDescending);
	} else {
		if (count > 0)
			ComputeSortKeys(tris, count);
		const uint32_t half = count / 2;
		Sort(tris, count, ByVDescending);
		SortHalf(tris, half);
		SortHalf(tris + half, count - half);

		const uint32_t rest = count - half;
		const uint32_t groupCount[kChildren] = {count / 4, half - count / 4, rest / 2, rest - rest / 2};
		const uint32_t b = budget - 1;
		const uint32_t upper = b - b / 2;
		const uint32_t groupBudget[kChildren] = {b / 4, b / 2 - b / 4, upper / 2, upper - upper / 2};
		uint32_t offset[kChildren] = {0, groupCount[0], half, half + groupCount[2]};

		// Built backward, so that G0 lands right after this node.
		for (int g = kChildren - 1; g >= 0; --g) {
			if (groupCount[g] == 0 && groupBudget[g] == 0)
				continue;
			CreateHierarchyRecursive(first + offset[g], tris + offset[g], groupCount[g], groupBudget[g]);
			++children;
		}

		// Skipped groups become one chain of empty nodes, one node per missing
		// child, so that this subtree keeps its 4 * budget + 1 nodes.
		if (children < kChildren) {
			const CSphere origin{0.0f, SVector3D(0.0f, 0.0f, 0.0f)};
			for (uint32_t i = 0; i < kChildren - children; ++i) {
				TNode* pad = AddNode(i == 0 ? 0 : 1);
				if (!pad)
					break;
				pad->m_Sphere = origin;
				pad->m_Value = first;
			}
			++children;
		}
	}

	TNode* node = AddNode(children);
	if (!node)
		return;
	node->m_Sphere = BoundingSphere(tris, count);
	node->m_Value = first;
}

CSpatialHierarchy::TNode* CSpatialHierarchy::AddNode(uint32_t children)
{
	TNode* root = NodeBlock();
	if (!root || m_SkipTree.IsBuildComplete()) {
		ReportHierarchyCheck("!IsBuildComplete()");
		return nullptr;
	}
	// Until the build is complete the root's skip pointer names the free
	// position; the block fills from its end toward the root.
	TNode* pRet = root->m_pSkipNode;
	pRet->m_pSkipNode = pRet + 1;
	for (uint32_t i = 0; i < children; ++i) {
		if (!pRet->m_pSkipNode->m_pSkipNode) {
			ReportHierarchyCheck("pRet->m_pSkip->m_pSkip");
			break;
		}
		pRet->m_pSkipNode = pRet->m_pSkipNode->m_pSkipNode;
	}
	if (pRet != root)
		root->m_pSkipNode = pRet - 1;
	else if (!m_SkipTree.IsBuildComplete())
		ReportHierarchyCheck("IsBuildComplete()");
	return pRet;
}

// The tree's root accessor reports every call made before the build is
// complete, so the builder takes the block through the build accessor.
CSpatialHierarchy::TNode* CSpatialHierarchy::NodeBlock()
{
	return m_SkipTree.GetNodeBlockForBuild();
}
