// Queries of meshes, mesh bindings, bone look-up, extended data and the
// conversion of a file into another basis.
#include "platform/granny/GrannyInternal.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace granny {

// Maps each of a mesh's bone bindings to a bone index in one skeleton; NewMeshBinding creates it
// and FreeMeshBinding releases it.
struct mesh_binding
{
	// One entry per mesh bone binding, in binding order, holding that bone's index in the target
	// skeleton. A bone name the skeleton lacks is stored as 0.
	detail::TVec<int32_t> ToBone;
};

const data_type_definition* GetMeshVertexType(const mesh* m)
{
	return m && m->PrimaryVertexData ? m->PrimaryVertexData->VertexType : nullptr;
}

bool MeshIsRigid(const mesh* m)
{
	// Walks the vertex members up to EndMember. A member named "BoneWeights" (compared
	// case-insensitively) marks the mesh as skinned. A null mesh or a missing vertex type gives no
	// members, so the result is true.
	for (const data_type_definition* d = GetMeshVertexType(m); d && d->Type != EndMember; ++d)
		if (strcasecmp(d->Name, "BoneWeights") == 0)
			return false;
	return true;
}

// Like the other count queries, this gives 0 when the mesh or its primary data is null, so callers
// can loop on the result without checking.
int32_t GetMeshTriangleGroupCount(const mesh* m)
{
	return m && m->PrimaryTopology ? m->PrimaryTopology->GroupCount : 0;
}

int32_t GetMeshIndexCount(const mesh* m)
{
	return m && m->PrimaryTopology ? m->PrimaryTopology->IndexCount : 0;
}

int32_t GetMeshVertexCount(const mesh* m)
{
	return m && m->PrimaryVertexData ? m->PrimaryVertexData->VertexCount : 0;
}

int32_t GetMeshBytesPerIndex(const mesh* m)
{
	// Meshes hold at most 65535 vertices, so every index fits 16 bits.
	return m ? 2 : 0;
}

// Copies the 16-bit topology indices into dest. A width of 2 copies them as they are and a width
// of 4 widens each one. Any other width only logs an error and leaves dest untouched.
void GetMeshIndices(const mesh* m, int32_t bytesPerIndex, void* dest)
{
	int32_t n = GetMeshIndexCount(m);
	// A zero count also covers a null mesh or topology, so the dereference below is reached only
	// when indices exist. dest must hold n * bytesPerIndex bytes.
	if (!n || !dest)
		return;
	const uint16_t* in = m->PrimaryTopology->Indices16;
	switch (bytesPerIndex)
	{
	case 2:
		std::memcpy(dest, in, size_t(n) * 2);
		break;
	case 4:
		// Each widened value is written with memcpy, so dest needs no 4-byte alignment. Index 7
		// becomes the 4-byte value 7.
		for (int32_t i = 0; i < n; ++i)
		{
			uint32_t v = in[i];
			std::memcpy(static_cast<uint8_t*>(dest) + size_t(i) * 4, &v, 4);
		}
		break;
	default:
		detail::Log(ErrorLogMessage, "GetMeshIndices: %d bytes an index is no index size", bytesPerIndex);
	}
}

const void* GetMeshVertices(const mesh* m)
{
	return m && m->PrimaryVertexData ? m->PrimaryVertexData->Vertices : nullptr;
}

// Linear, case-insensitive scan, so the first of any duplicate names wins. boneIndex is written
// only on success and is left as it was when the result is false.
bool FindBoneByName(const skeleton* s, const char* name, int32_t& boneIndex)
{
	if (s && name)
		for (int32_t i = 0; i < s->BoneCount; ++i)
			if (strcasecmp(s->Bones[i].Name, name) == 0)
			{
				boneIndex = i;
				return true;
			}
	return false;
}

// The second skeleton is ignored; every binding is resolved by name in `to`. A name that is not
// found is logged and bound to bone 0, so vertices weighted to it follow bone 0. With a null `to`,
// every binding warns and becomes 0.
mesh_binding* NewMeshBinding(const mesh* m, const skeleton*, const skeleton* to)
{
	if (!m)
		return nullptr;
	mesh_binding* b = detail::New<mesh_binding>();
	if (!b)
		return nullptr;
	b->ToBone.resize(size_t(m->BoneBindingCount), 0);
	for (int32_t i = 0; i < m->BoneBindingCount; ++i)
	{
		int32_t index = 0;
		if (!FindBoneByName(to, m->BoneBindings[i].BoneName, index))
			detail::Log(WarningLogMessage, "mesh \"%s\": bone \"%s\" is not in skeleton \"%s\"", m->Name,
			            m->BoneBindings[i].BoneName, to ? to->Name : "");
		b->ToBone[size_t(i)] = index;
	}
	return b;
}

// The array has the mesh's BoneBindingCount entries and stays valid until FreeMeshBinding.
const int32_t* GetMeshBindingToBoneIndices(const mesh_binding* binding)
{
	return binding ? binding->ToBone.data() : nullptr;
}

void FreeMeshBinding(mesh_binding* binding)
{
	detail::Delete(binding);
}

// Lays out dest as destType describes: members are packed one after another at a running offset,
// and only strings are aligned. Each member is zeroed, then filled from the source value whose
// name matches, compared case-insensitively. When several values share a name, the last one wins.
// Example: a Real32 member "Scale" of width 3, with a source Int32 value of count 2 holding [2,
// 5], gives 2.0f, 5.0f, 0.0f.
bool ConvertSingleObject(const extended_data* source, const data_type_definition* destType, void* dest)
{
	if (!destType || !dest)
		return false;
	uint8_t* out = static_cast<uint8_t*>(dest);
	size_t at = 0;
	for (const data_type_definition* d = destType; d->Type != EndMember; ++d)
	{
		size_t size = GetMemberSize(*d);
		if (d->Type == StringMember)
			at = (at + alignof(const char*) - 1) / alignof(const char*) * alignof(const char*);
		std::memset(out + at, 0, size);
		const detail::extended_value* v = nullptr;
		// Without a source, every member stays zero and the call still returns true.
		if (source)
			for (const detail::extended_value& e : source->Values)
				if (d->Name && strcasecmp(e.Name, d->Name) == 0)
					v = &e;
		// A width of 0 or less counts as one element, the same rule GetMemberSize uses, so the
		// offsets agree.
		int width = d->ArrayWidth > 0 ? d->ArrayWidth : 1;
		if (v)
			switch (d->Type)
			{
			case Real32Member:
				for (int k = 0; k < width && k < v->Count; ++k)
				{
					// Real and int values convert into each other. Any other source type writes 0.
					// Elements past the value's Count keep their zero.
					float f = v->Type == Real32Member ? v->Reals[k] : v->Type == Int32Member ? float(v->Ints[k]) : 0.0f;
					std::memcpy(out + at + size_t(k) * 4, &f, 4);
				}
				break;
			case Int32Member:
				for (int k = 0; k < width && k < v->Count; ++k)
				{
					// A real converts to int by truncating toward zero, so 2.9 becomes 2 and -2.9
					// becomes -2.
					int32_t i = v->Type == Int32Member ? v->Ints[k] : v->Type == Real32Member ? int32_t(v->Reals[k]) : 0;
					std::memcpy(out + at + size_t(k) * 4, &i, 4);
				}
				break;
			case StringMember:
				if (v->Type == StringMember)
				{
					const char* text = v->Text;
					// Only the pointer is stored, so dest refers to the source's text for as long
					// as that text lives.
					std::memcpy(out + at, &text, sizeof text);
				}
				break;
			default:
				break;
			}
		// The offset grows by every member's size, so dest must hold the sum of all member sizes
		// plus the padding added before strings.
		at += size;
	}
	return true;
}

// Builds a row-vector matrix whose row i is the desired axis for the file's axis i, signed by
// fileSign and scaled by units per metre. Example: desired right (1,0,0), up (0,1,0), back (0,0,1)
// at 100 units per metre gives the diagonal (-100, 100, -100). The file_info argument is not read.
void ComputeBasisConversion(const file_info*, float desiredUnitsPerMeter, const float desiredOrigin[3],
                            const float desiredRight[3], const float desiredUp[3], const float desiredBack[3],
                            float affine3[3], float linear3x3[9], float inverseLinear3x3[9])
{
	// The file's axes: right -x, up +y, back -z; one unit a metre. A file
	// vector (x, y, z) is (-x) right, y up, (-z) back; its image is that
	// combination of the desired axes (rows of a row-vector matrix).
	const float fileSign[3] = {-1, 1, -1};
	const float* desired[3] = {desiredRight, desiredUp, desiredBack};
	// A non-positive, NaN or infinite unit count falls back to 1, one unit a metre.
	float scale = desiredUnitsPerMeter > 0 && std::isfinite(desiredUnitsPerMeter) ? desiredUnitsPerMeter : 1.0f;
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			linear3x3[i * 3 + j] = fileSign[i] * desired[i][j] * scale;
	float m[16], inv[16];
	detail::Identity4x4(m);
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			m[i * 4 + j] = linear3x3[i * 3 + j];
	// A singular desired basis, such as two parallel axes, yields an identity inverse instead of
	// an error, and the caller is not told.
	if (!detail::Invert4x4(m, inv))
		detail::Identity4x4(inv);
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			inverseLinear3x3[i * 3 + j] = inv[i * 4 + j];
	// The offset is the negated desired origin, or zero when none is given. TransformFile rejects
	// any non-zero offset, so only a zero origin leads to a conversion it applies.
	for (int i = 0; i < 3; ++i)
		affine3[i] = desiredOrigin ? -desiredOrigin[i] : 0.0f;
}

namespace {

// The conversion as a rotation (quaternion) and a uniform scale; false for
// any other linear part.
bool SplitLinear(const float l[9], float q[4], float& scale)
{
	float m[16];
	detail::Identity4x4(m);
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			m[i * 4 + j] = l[i * 3 + j];
	transform t;
	if (!detail::MatrixToTransform(m, t))
		return false;
	// MatrixToTransform turns a mirror into a negative Scale[0], so reflections fail the positive
	// test below. The default file basis gives diag(-1, 1, -1): its determinant is +1, so it is a
	// rotation of 180° about y and passes.
	scale = t.Scale[0];
	// All three scales must match within a relative tolerance of 1e-4, so for example 2.0 and
	// 2.0001 pass but 2.0 and 2.01 do not.
	if (!(scale > 0) || std::fabs(t.Scale[1] - scale) > 1e-4f * scale || std::fabs(t.Scale[2] - scale) > 1e-4f * scale)
		return false;
	std::memcpy(q, t.Orientation, sizeof t.Orientation);
	return true;
}

// Multiplies the row vector p by l and adds a when it is given. The result goes to a temporary
// first, so out may be p itself, which is how every caller here uses it.
void MulPoint(const float p[3], const float l[9], const float a[3], float out[3])
{
	float r[3];
	for (int j = 0; j < 3; ++j)
		r[j] = p[0] * l[j] + p[1] * l[3 + j] + p[2] * l[6 + j] + (a ? a[j] : 0.0f);
	std::memcpy(out, r, sizeof r);
}

// Orientation q' = r q r^-1.
void Conjugate(const float r[4], float q[4])
{
	// For a unit quaternion the inverse is its conjugate. r comes from a normalised orientation,
	// so negating x, y and z is enough.
	float inv[4] = {-r[0], -r[1], -r[2], r[3]};
	float t[4];
	detail::QuatMultiply(r, q, t);
	detail::QuatMultiply(t, inv, q);
}

}  // namespace

// Applies a rotation with a uniform scale to every skeleton, mesh and transform track in the file,
// in place. inverseLinear3x3 must be the inverse of linear3x3, as ComputeBasisConversion supplies
// them. An identity conversion returns true without touching anything.
bool TransformFile(file_info* info, const float affine3[3], const float linear3x3[9], const float inverseLinear3x3[9],
                   uint32_t flags)
{
	if (!info)
		return false;
	bool identity = true;
	for (int i = 0; i < 9; ++i)
		identity = identity && std::fabs(linear3x3[i] - (i % 4 == 0 ? 1.0f : 0.0f)) < 1e-6f;
	for (int i = 0; i < 3; ++i)
		identity = identity && affine3[i] == 0;
	if (identity)
		return true;
	float r[4], scale;
	// Every rejection happens before any change, so a false result leaves the file unmodified.
	if (affine3[0] != 0 || affine3[1] != 0 || affine3[2] != 0 || !SplitLinear(linear3x3, r, scale))
	{
		detail::Log(ErrorLogMessage, "TransformFile: only rotations with a uniform scale about the origin are applied");
		return false;
	}
	// Bone spaces change with the model's: W' = B^-1 W B, for every local,
	// world and inverse world matrix; positions move by B.
	float b[16], bi[16];
	detail::Identity4x4(b);
	detail::Identity4x4(bi);
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
		{
			b[i * 4 + j] = linear3x3[i * 3 + j];
			bi[i * 4 + j] = inverseLinear3x3[i * 3 + j];
		}
	// In each bone, the local position is mapped by the full linear part, while the orientation is
	// only conjugated by the rotation r. LocalTransform.Scale is left unchanged.
	for (int32_t s = 0; s < info->SkeletonCount; ++s)
		for (int32_t i = 0; i < info->Skeletons[s]->BoneCount; ++i)
		{
			bone& bn = info->Skeletons[s]->Bones[i];
			MulPoint(bn.LocalTransform.Position, linear3x3, nullptr, bn.LocalTransform.Position);
			Conjugate(r, bn.LocalTransform.Orientation);
			float t[16];
			// The order matters: the inverse basis goes on the left and the basis on the right,
			// giving B^-1 W B.
			detail::Multiply4x4(bi, bn.InverseWorld4x4, t);
			detail::Multiply4x4(t, b, bn.InverseWorld4x4);
		}
	for (int32_t m = 0; m < info->MeshCount; ++m)
	{
		mesh* me = info->Meshes[m];
		vertex_data* vd = me->PrimaryVertexData;
		size_t at = 0, position = SIZE_MAX, normal = SIZE_MAX;
		// Finds the byte offsets of "Position" and "Normal" by summing member sizes in declaration
		// order, the same packed layout GetMemberSize implies. Each one is read as three floats.
		// When a name repeats, the last one wins.
		for (const data_type_definition* d = vd->VertexType; d->Type != EndMember; ++d)
		{
			if (strcasecmp(d->Name, "Position") == 0)
				position = at;
			if (strcasecmp(d->Name, "Normal") == 0)
				normal = at;
			at += GetMemberSize(*d);
		}
		// Vertices are VertexSize bytes apart, and the member offsets above are taken within each
		// vertex.
		for (int32_t v = 0; v < vd->VertexCount; ++v)
		{
			uint8_t* p = vd->Vertices + size_t(v) * size_t(vd->VertexSize);
			float f[3];
			if (position != SIZE_MAX)
			{
				std::memcpy(f, p + position, sizeof f);
				MulPoint(f, linear3x3, nullptr, f);
				std::memcpy(p + position, f, sizeof f);
			}
			if (normal != SIZE_MAX)
			{
				std::memcpy(f, p + normal, sizeof f);
				MulPoint(f, linear3x3, nullptr, f);
				// Normals pick up the uniform scale as well. They are brought back to unit length
				// only when RenormalizeNormals is set and the length is non-zero.
				float len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
				if ((flags & RenormalizeNormals) && len > 0)
					for (float& c : f)
						c /= len;
				std::memcpy(p + normal, f, sizeof f);
			}
		}
		// Maps all eight corners and keeps the per-axis minimum and maximum, so each box stays
		// axis-aligned in the new space. Example: min (-1,0,0) and max (1,2,3) under diag(-1,1,-1)
		// become min (-1,0,-3) and max (1,2,0).
		for (int32_t k = 0; k < me->BoneBindingCount; ++k)
		{
			bone_binding& bb = me->BoneBindings[k];
			float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
			for (int c = 0; c < 8; ++c)
			{
				float corner[3] = {(c & 1) ? bb.OBBMax[0] : bb.OBBMin[0], (c & 2) ? bb.OBBMax[1] : bb.OBBMin[1],
				                   (c & 4) ? bb.OBBMax[2] : bb.OBBMin[2]};
				MulPoint(corner, linear3x3, nullptr, corner);
				for (int j = 0; j < 3; ++j)
				{
					// Corner 0 seeds lo and hi, so the zero initial values never enter the result.
					lo[j] = c ? std::fmin(lo[j], corner[j]) : corner[j];
					hi[j] = c ? std::fmax(hi[j], corner[j]) : corner[j];
				}
			}
			std::memcpy(bb.OBBMin, lo, sizeof lo);
			std::memcpy(bb.OBBMax, hi, sizeof hi);
		}
	}
	for (int32_t g = 0; g < info->TrackGroupCount; ++g)
		for (int32_t t = 0; t < info->TrackGroups[g]->TransformTrackCount; ++t)
		{
			transform_track& tr = info->TrackGroups[g]->TransformTracks[t];
			// Cubic-spline keys store three vectors each (in-tangent, value, out-tangent), and all
			// three pass through the linear map. Scale curves are not changed.
			int per = tr.PositionCurve.Interpolation == CurveCubicSpline ? 3 : 1;
			for (int32_t k = 0; k < tr.PositionCurve.KeyCount * per; ++k)
				MulPoint(tr.PositionCurve.Values + k * 3, linear3x3, nullptr, tr.PositionCurve.Values + k * 3);
			// Every stored quaternion of a spline key, tangents included, is conjugated by the
			// rotation.
			per = tr.OrientationCurve.Interpolation == CurveCubicSpline ? 3 : 1;
			for (int32_t k = 0; k < tr.OrientationCurve.KeyCount * per; ++k)
				Conjugate(r, tr.OrientationCurve.Values + k * 4);
		}
	return true;
}

}  // namespace granny
