// Writes small packs of every layout and entry mode into a folder:
//   bundlo_fuzz_seeds FOLDER
#include "bundlo/BundloContext.h"

#include <cstdio>
#include <string>

namespace {

// Binary mode keeps the "\r\n" and lone "\r" of the seed text byte for byte; fclose's result makes
// a failed flush count as failure.
bool WriteText(const std::string& path, const std::string& text)
{
	FILE* f = fopen(path.c_str(), "wb");
	if (!f)
		return false;
	fwrite(text.data(), 1, text.size(), f);
	return fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
		return 2;
	}
	const std::string folder = std::string(argv[1]) + "/";
	const std::string text = folder + "seed-source.txt";
	// The source mixes CRLF, a lone CR and a 300-character run.
	if (!WriteText(text, "line one\r\nline two\rthree\r\n" + std::string(300, 'z')))
		return 1;
	// Two flag values times four modes make eight packs.
	for (uint32_t flags : {0u, 0x80u}) {
		for (uint32_t mode : {0u, 1u, 2u, 3u}) {
			const std::string pack = folder + "seed-f" + std::to_string(flags) + "-m" + std::to_string(mode) + ".pak";
			// An earlier pack of the same name is removed before writing.
			remove(pack.c_str());
			CBundloContext w;
			if (!w.OpenWriter(pack.c_str(), flags))
				return 1;
			w.WriterAddFile("a.txt", text.c_str(), mode);
			w.WriterAddDirectory("Sub");
			w.WriterChangeDirectory("Sub");
			w.WriterAddFile("b.txt", text.c_str(), mode);
			w.WriterAddDeletedFile("c.txt");
			w.CloseWriter();
		}
	}
	// Only the packs stay in the folder.
	remove(text.c_str());
	return 0;
}
