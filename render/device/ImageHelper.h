// The image helper (object 4 of the object factory): image files into
// textures and into rectangles of memory, mip levels built by box filtering,
// surfaces written as 32-bit TGA files. TGA and DDS files are chosen by the file's data format; the loaders
// are ImageLoaders.h. On the null device the load, build and save
// operations do nothing and return 1. Main thread only.
#pragma once

#include "base/Com.h"
#include "render/device/ImageLoaders.h"

namespace base {
class IFile;
}
class IBrellSurface;
class IBrellTexture;

class ImageHelper : public base::IBCom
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
	virtual int LoadImageToRect(base::IFile* file, SGfxRect* rect);
	// A zeroed block for the rectangle's width, height and format from the
	// engine's plain allocator: (bits per pixel + 7) / 8 bytes a pixel, pitch
	// the width's bytes. 1, or 0 (bits null) without a format, for an empty
	// rectangle, one whose pitch would not fit 32 bits or when no memory is
	// left.
	virtual int AllocRectPixels(SGfxRect* rect);
	// 1. TGA: size and alpha bits from the header, format 103, levels 0; DDS:
	// CDDSLoader::GetImageInfo. A rejected file leaves the record unchanged;
	// another data format is reported with "Unknown DataFormat".
	virtual int GetImageInfo(base::IFile* file, SImageInfo* info);
	// 1. TGA into level 0 of the texture; DDS replaces the texture's image.
	virtual int LoadTexture(base::IFile* file, IBrellTexture* texture);
	// 1. Box-filters the larger level into the smaller one, a block of
	// (width ratio) x (height ratio) source pixels per pixel, channel by
	// channel (argb8888 and 16-bit formats).
	virtual int BuildMipLevel(IBrellSurface* larger, IBrellSurface* smaller);
	// Writes the surface to the file as a 32-bit TGA file (DXT surfaces
	// decoded first): 1, or 0 when nothing could be written.
	virtual int SaveTexture(base::IFile* file, IBrellSurface* surface);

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
