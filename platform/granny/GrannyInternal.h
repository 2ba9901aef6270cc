// What the runtime's sources share: the hooked allocator behind every
// container, the log, the objects behind the opaque handles and the maths
// of transforms and matrices.
#pragma once

#include "platform/granny/Granny.h"

#include <cstdarg>
#include <new>
#include <vector>

namespace granny::detail {

void* Allocate(size_t size, size_t alignment);
void Deallocate(void* memory);

// A standard allocator over the hooks, so that what the runtime keeps is
// counted by whoever installed them.
template <class T>
struct CHookAllocator
{
	using value_type = T;
	CHookAllocator() = default;
	template <class U>
	CHookAllocator(const CHookAllocator<U>&) noexcept {}
	T* allocate(size_t n)
	{
		void* p = Allocate(n * sizeof(T), alignof(T));
		if (!p)
			throw std::bad_alloc();
		return static_cast<T*>(p);
	}
	void deallocate(T* p, size_t) noexcept { Deallocate(p); }
	template <class U>
	bool operator==(const CHookAllocator<U>&) const noexcept { return true; }
};

template <class T>
using TVec = std::vector<T, CHookAllocator<T>>;

// One object through the hooks.
template <class T, class... A>
T* New(A&&... args)
{
	void* p = Allocate(sizeof(T), alignof(T));
	if (!p)
		return nullptr;
	return new (p) T(static_cast<A&&>(args)...);
}
template <class T>
void Delete(T* p)
{
	if (!p)
		return;
	p->~T();
	Deallocate(p);
}

void Log(log_message_type type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Copies at most size - 1 characters and terminates.
void CopyName(char* dest, size_t size, const char* text);

// --- maths (row vectors: p' = p * M) ---------------------------------------
void Identity4x4(float m[16]);
void Multiply4x4(const float a[16], const float b[16], float out[16]);  // out = a * b
bool Invert4x4(const float m[16], float out[16]);
void TransformToMatrix(const transform& t, float out[16]);
// TRS of a matrix without shear; false when a scale is zero.
bool MatrixToTransform(const float m[16], transform& out);
void QuatMultiply(const float a[4], const float b[4], float out[4]);  // rotation b, then a
void QuatNormalize(float q[4]);
void Slerp(const float a[4], const float b[4], float s, float out[4]);  // the short arc
void IdentityTransform(transform& t);

// --- the objects behind the handles ----------------------------------------

struct extended_value
{
	char Name[kBoneNameSize];
	member_type Type;
	int32_t Count;
	float Reals[16];
	int32_t Ints[16];
	char Text[kNameSize];
};

}  // namespace granny::detail

namespace granny {

struct extended_data
{
	detail::TVec<detail::extended_value> Values;
};

struct file
{
	file_info Info{};
	detail::TVec<texture> Textures;
	detail::TVec<texture*> TexturePtrs;
	detail::TVec<material> Materials;
	detail::TVec<material*> MaterialPtrs;
	detail::TVec<detail::TVec<material_map>> MaterialMaps;
	detail::TVec<extended_data> Extended;
	detail::TVec<skeleton> Skeletons;
	detail::TVec<skeleton*> SkeletonPtrs;
	detail::TVec<detail::TVec<bone>> Bones;
	detail::TVec<detail::TVec<int32_t>> BuildOrders;
	detail::TVec<mesh> Meshes;
	detail::TVec<mesh*> MeshPtrs;
	detail::TVec<vertex_data> VertexData;
	detail::TVec<tri_topology> Topologies;
	detail::TVec<detail::TVec<data_type_definition>> VertexTypes;
	detail::TVec<detail::TVec<uint8_t>> Vertices;
	detail::TVec<detail::TVec<uint16_t>> Indices;
	detail::TVec<detail::TVec<tri_material_group>> Groups;
	detail::TVec<detail::TVec<material_binding>> MaterialBindings;
	detail::TVec<detail::TVec<bone_binding>> BoneBindings;
	detail::TVec<model> Models;
	detail::TVec<model*> ModelPtrs;
	detail::TVec<detail::TVec<model_mesh_binding>> ModelMeshes;
	detail::TVec<track_group> TrackGroups;
	detail::TVec<track_group*> TrackGroupPtrs;
	detail::TVec<detail::TVec<transform_track>> Tracks;
	detail::TVec<detail::TVec<float>> CurveData;
	detail::TVec<animation> Animations;
	detail::TVec<animation*> AnimationPtrs;
	detail::TVec<detail::TVec<track_group*>> AnimationGroups;
};

}  // namespace granny
