// Draws the bitmap palette "pal1" of the content at build time:
//   MakePalette OUTPUT.tga
// from DejaVu Sans Mono at 12 pixels; exits with 1 when it cannot.
#include "ui/tools/Palette.h"

#include <cstdio>

int main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: MakePalette OUTPUT.tga\n");
		return 1;
	}
	std::unique_ptr<font::IRasteriser> rasteriser = font::CreateFreeTypeRasteriser();
	palette::SImage image;
	if (!rasteriser || !palette::Draw(*rasteriser, "DejaVu Sans Mono", 12, image)) {
		fprintf(stderr, "MakePalette: no face for the palette\n");
		return 1;
	}
	const std::vector<uint8_t> file = palette::EncodeTGA(image);
	FILE* out = fopen(argv[1], "wb");
	if (!out || fwrite(file.data(), 1, file.size(), out) != file.size() || fclose(out) != 0) {
		fprintf(stderr, "MakePalette: cannot write %s\n", argv[1]);
		return 1;
	}
	return 0;
}
