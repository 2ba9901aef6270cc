// The image service (object 4 of the object factory), IImageHelper: pixels
// between image files, locked surfaces and rectangles of memory. TGA and DDS
// files into textures, TGA files into rectangles, surfaces and rectangles
// written as 32-bit TGA files, the size and format of an image file, and the
// box filter of one surface into a smaller one. The file's data format
// (its extension) chooses the loader; the loaders are ImageLoaders.h, and
// every file is checked there before anything is allocated for it.
//
// Every operation answers 1 when it did its work and 0 when it did not (a
// rejected file, a format it cannot read or write, a failed lock or
// allocation). On the null device the loads, saves and the filter do nothing
// and answer 1, and SGfxRect::GetARGB / SetARGB read 0 and write nothing.
// Main thread only.
#pragma once

#include "base/Com.h"
#include "render/device/ImageLoaders.h"

namespace base {
class IFile;
}
class IBrellSurface;
class IBrellTexture;

class IImageHelper : public base::IBCom
{
public:
	~IImageHelper() override = default;
	virtual int LoadImageToRect(base::IFile* file, SGfxRect* rect) = 0;
	virtual int LoadImageToTexture(base::IFile* file, IBrellTexture* texture) = 0;
	virtual int GetImageInfo(base::IFile* file, SImageInfo* info) = 0;
	virtual int SaveRect(base::IFile* file, SGfxRect* rect) = 0;
	virtual int SaveSurface(base::IFile* file, IBrellSurface* surface) = 0;
	virtual int AllocRectPixels(SGfxRect* rect) = 0;
	virtual int DownsampleSurface(IBrellSurface* source, IBrellSurface* destination) = 0;
};

class ImageHelper : public IImageHelper
{
public:
	// Registers itself as object 4; unregisters when it goes while registered.
	ImageHelper();
	~ImageHelper() override;

	// Reads a TGA file into a new block of memory. The caller sets the
	// rectangle's format; width and height become the image's and the pixels
	// a block of AllocRectPixels, which the caller frees with
	// memory::MemMemory.Free whatever the result. 1 when the file was decoded
	// into it. A DDS file sets the size and the block but is not decoded:
	// "Loading DDS into a RECT is not supported!", 0. A file the checks
	// reject, a rectangle without an 8-, 16- or 32-bit format and every other
	// data format: 0, and nothing allocated.
	int LoadImageToRect(base::IFile* file, SGfxRect* rect) override;
	// TGA: decoded into level 0 of the texture, converted to its format. DDS:
	// the texture takes the file's format, size and levels. A rejected file
	// leaves the texture as it was (0); a volume texture is refused with
	// "CDDSLoader::LoadGfx() Can't load volume textures!"; another data format
	// is reported with "Unknown DataFormat".
	int LoadImageToTexture(base::IFile* file, IBrellTexture* texture) override;
	// TGA: size and alpha bits from the header, format 103, levels 0; DDS:
	// CDDSLoader::GetImageInfo. A rejected file leaves the record unchanged
	// (0); another data format is reported with "Unknown DataFormat" (0).
	int GetImageInfo(base::IFile* file, SImageInfo* info) override;
	// Writes the rectangle as a 32-bit TGA file: whether the whole file was
	// written. A JPG or BMP file name gives 0 and no file; another data
	// format "Unknown DataFormat" and 0.
	int SaveRect(base::IFile* file, SGfxRect* rect) override;
	// Writes the surface's pixels (DXT levels decoded first) through
	// SaveRect, with its result.
	int SaveSurface(base::IFile* file, IBrellSurface* surface) override;
	// A zeroed block for the rectangle's width, height and format from the
	// engine's plain allocator: (bits per pixel + 7) / 8 bytes a pixel, pitch
	// the width's bytes. 1, or 0 (bits null) without a format, for an empty
	// rectangle, one whose pitch would not fit 32 bits or when no memory is
	// left.
	int AllocRectPixels(SGfxRect* rect) override;
	// Box-filters the source into the smaller destination: each destination
	// pixel is the channel-by-channel average of a block of (width ratio) x
	// (height ratio) source pixels (argb8888 and 16-bit formats, both
	// surfaces of one depth). 0, with the destination untouched, when it is
	// wider or taller than the source or empty, or the depths differ.
	int DownsampleSurface(IBrellSurface* source, IBrellSurface* destination) override;

	// The device layer's names of three of them.
	int LoadTexture(base::IFile* file, IBrellTexture* texture) { return LoadImageToTexture(file, texture); }
	int BuildMipLevel(IBrellSurface* larger, IBrellSurface* smaller) { return DownsampleSurface(larger, smaller); }
	int SaveTexture(base::IFile* file, IBrellSurface* surface) { return SaveSurface(file, surface); }

	// Whether the device is the null device.
	static bool OnNullDevice();

private:
	// The image information of a TGA or DDS file; false (reported) when the
	// file is rejected or of another format.
	bool ReadImageInfo(base::IFile* file, SImageInfo* info);

	CTGACodec m_TGA;
	CDDSLoader m_DDS;
};

// The image helper the object factory makes for object 4 (null when it
// cannot be allocated).
base::IBComInterface* CreateImageHelper();
