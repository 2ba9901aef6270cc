// The -t command: moves the custom matrices (TTMs) of a map matrix file into
// files of their own and leaves the standard ones in the matrix file.
//
// A map matrix file holds "MATRIX COUNT:<n>" and then n matrices, each a
// name line, a width line and a height line (the value after the last ':'
// of each) and width × height lines that begin with a hexadecimal number.
// The new matrix file is written beside the old one and renamed over it at
// the very end, so a failed run leaves the matrix file as it was.
#include "tools/plotswap/PlotswapRun.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>

namespace plotswap {

namespace {

constexpr char kTempExtension[] = "plotswaptmp";
constexpr char kUnknownFile[] = "<file name unknown>";
constexpr char kCountPlaceholder[] = "MATRIX COUNT:0000\n";
// Larger widths and heights cannot be met by any file; capping them keeps
// width × height inside 64 bits.
constexpr int64_t kMaxDimension = INT32_MAX;

const char* const kStandardTtmNames[] = {
	"Asphalt", "Asphalt_3x2", "Asphalt_2x1", "Helipad",
	"Basketballfield", "Parking_lot", "Parking_Lot2", "ParkingLot_1x3",
	"Helipad_3x2", "Parking_Lot_4x4", "Way_Curve_1x1", "Ashpalt_5x9",
	"Dirt_1x1", "Dirt_4x4", "Dirt_1x1_Entry", "Teerfeld_4x8",
	"Acker_5x8", "Way_1x1", "Way_1x2", "Dirt_1x2",
	"Circle", "Dirt_2x1Bright", "Garden", "Way_Grey",
	"Gasstation", "Gasstation_4x2", "Forrest_Shadow_120x140", "Forest_12x2",
	"Acker_6x6", "Asphalt_11x6", "Asphalt_13x6", "Asphalt_13x6_02",
	"Dirt_2x2_Bright", "Dirt_2x2_Bright_02", "Asphalt_2x2", "Runway_240m",
	"Airfield_15x9", "Way_Grey_1x2", "Dirt_3x3", "Dirt_4x2",
	"Dirt_4x4_02", "Dirt_16x16", "Dirt_16x16_2_4_1", "Asphalt_3x3",
	"ways_3x3_01", "ways_3x4_01", "way_3x4_02", "ways_3x4_03",
	"Street_curveEnd_4x3", "Way_Drt_5x12", "Acker_6x3", "Way_Dirt_1x12",
	"Streets_11x14", "Streets_13x11", "Street_1x4", "Streets_12x13",
	"Streets_12x13_02", "Street_Dirt_Curve_3x3", "Streets_12x13_03", "Streets_12x13_04",
	"Streets_12x13_05", "MBase_8x1", "MBASE_1x8", "MBASE01_7x1",
	"Streets_1x3", "Runway_2x30", "Asphalt_3x3_02", "Ways_4x4",
	"Ways_4_02", "uturn_4x4", "ways_3x3_02", "city_00_M_14x12",
	"city_01_M_14x12", "city_02_M_14x12", "city_03_M_16x12", "city_04_M_16x12",
	"city_11_M_50x50", "city_12_M_8x7", "city_13_M_8x7", "city_14_M_8x7",
	"city_15_M_8x7", "city_16_M_8x7", "city_17_M_8x7", "Way_Dirt_1x2",
	"Street_Dirt_1x3", "misc_00_M_30x30", "misc_01_M_30x30", "misc_02_M_30x30",
	"misc_03_M_30x30", "misc_04_M_30x30", "misc_06_M_30x30", "misc_08_M_30x30",
	"misc_09_M_30x30", "misc_11_M_30x30", "misc_12_M_30x30", "misc_13_M_30x30",
	"misc_14_M_30x30", "misc_35_M_30x30", "misc_36_M_30x30", "misc_37_M_30x30",
	"mil_01_M_16x26", "coastal_01_M", "indust_01_M_10x12", "coastal_01_M_9x11",
	"CoastalRunway10x125", "CoastalRunway10x12", "CoastalRunway16x14", "fenceinbetween13x1",
	"fenceinbetween1x14", "fenceinbetween9x1", "fenceinbetween1x11", "fenceinbetween1x3",
	"fenceinbetween6x1", "fenceinbetween5x4", "kelptest01", "BoneBeton",
	"Acker", "Industryground01", "Industryground02", "Industryground03",
	"Industryground04", "Dirt_M_01", "Dirt_Small_Curve", "Dirt_small_Curve_02",
	"Dirt_Curve_03", "Helipad_02", "Street_Dirt_End", "Street_Dirt_W_1x3",
	"Dirt_W_2x2_02", "Street_W_End", "dirt_w_2x2_01", "dirt_w_1x1",
	"Endlot_Big_01_12x13", "Endlot_Big_02_12x13", "Endlot_Big_03_12x13", "Endlot_big_mbase_p_01",
	"Endlot_Big_05_12x13", "Acker_Winter_6x4", "Agri_09_p_125x130", "Agri_10_p_125x130",
	"agri_11_base_p_125x130", "Airport_Middle", "Mbase_VeryBig_Entry", "Runway_Dirt_20x2",
	"Dirt_smallCurve03", "Acker_4x7", "Streetasphalt_end", "Asphalt_1x6",
	"Parking Lot small"
};

// The matrix file as it is read, with the number of the last line read.
struct SMatrixFile
{
	SRun& run;
	FILE* file;
	const char* path;
	unsigned line = 0;
	char text[kMaxLine] = {};

	// Reads the next line; false at the end of the file. A read error names
	// the file as the caller gives it.
	bool next(const char* file_name)
	{
		switch (read_line(run, file, text, sizeof text)) {
		case ELine::kLine:
			++line;
			return true;
		case ELine::kEnd:
			return false;
		case ELine::kTooLong:
			fail(run, "syntax error:\"%s\":%u: the line is longer than %d characters.\n", path, line + 1,
			     kMaxLine - 1);
		case ELine::kError:
			break;
		}
		fail(run, "error: failed to read MATRIX NAME from \"%s\": %s\n", file_name, strerror(errno));
	}

	void need(const char* file_name)
	{
		if (!next(file_name))
			fail(run, "syntax error: near line %u in file \"%s\".\n", line, path);
	}

	// The value of a width or height line.
	int64_t dimension(const char* what)
	{
		need(kUnknownFile);
		const char* colon = strrchr(text, ':');
		if (!colon)
			fail(run, "syntax error: missing colon in file \"%s\", line number %u.\n", path, line);
		if (!colon[1])
			fail(run, "syntax error: missing %s value in file \"%s\", line number %u.\n", what, path, line);
		const long value = strtol(colon + 1, nullptr, 10);
		if (value <= 0)
			fail(run, "syntax error:\"%s\":%u: %s must not be <= 0.\n", path, line, what);
		return value < kMaxDimension ? value : kMaxDimension;
	}
};

// Writes one line of a matrix to its target; what names the line in the
// message of a failed write, none for a value line.
void put(SRun& run, FILE* target, const char* target_path, const char* text, const char* what)
{
	if (fputs(text, target) >= 0 && fputc('\n', target) != EOF)
		return;
	if (what)
		fail(run, "error: failed to write %s to \"%s\": %s\n", what, target_path, strerror(errno));
	fail(run, "error: failed to write to file \"%s\": %s\n", target_path, strerror(errno));
}

bool begins_with_hex_number(const char* text)
{
	char* end = nullptr;
	strtoul(text, &end, 16);
	return end != text;
}

bool is_blank(const char* text)
{
	return text[strspn(text, " \t")] == '\0';
}

}  // namespace

bool is_standard_ttm(const char* name)
{
	if (!name)
		return false;
	for (const char* standard : kStandardTtmNames) {
		if (strcmp(name, standard) == 0)
			return true;
	}
	return false;
}

void cmd_extract_ttms(SRun& run)
{
	static const char kWho[] = "void cmd_extract_ttms()";
	const char* path = run.ttmm_file;
	if (!path || !*path)
		fail(run, "error: you must specify the file name of the '*.ttmm' from which the custom\nTTMs shall be "
		          "extracted.\n");
	if (!exists(path))
		fail(run, "error: the file \"%s\" does not exits.\n", path);
	if (!fits_path(path))
		fail(run, "%s: internal error: sorry, internal buffers are too small in order to copy the string \"%s\".\n",
		     kWho, path);

	const std::string folder(path, folder_length(path));
	const char* file_name = path + folder.size();
	const char* dot = strrchr(file_name, '.');
	if (!dot)
		fail(run, "error: \"%s\" is not the name of a '*.ttmm' file.\n", file_name);
	const std::string base(file_name, static_cast<size_t>(dot - file_name));

	SMatrixFile matrices{run, fopen(path, "r"), path};
	const TFile input(matrices.file);
	if (!matrices.file)
		fail(run, "error: could not open the file \"%s\": %s\n", path, strerror(errno));
	char temp_path[kMaxPath];
	if (!format_path(temp_path, "%s.%s", path, kTempExtension))
		fail(run, "%s: internal error: sorry, internal buffers are to small in order to create the string \"%s.%s\".\n",
		     kWho, path, kTempExtension);
	TFile temp;
	if (!run.dummy) {
		temp.reset(fopen(temp_path, "w"));
		if (!temp)
			fail(run, "error: failed to open \"%s\" for writing: %s", temp_path, strerror(errno));
	}

	errno = 0;
	if (!matrices.next(path))
		fail(run, "error: failed to read from \"%s\": %s\n", path, strerror(errno));
	int digits = -1;
	sscanf(matrices.text, "MATRIX COUNT:%n", &digits);
	char* end = nullptr;
	const long count = digits < 0 ? 0 : strtol(matrices.text + digits, &end, 10);
	if (digits < 0 || end == matrices.text + digits)
		fail(run, "error: failed to read MATRIX COUNT from \"%s\": %s\n", path, strerror(EINVAL));
	if (count > kMaxTtms)
		fail(run, "%s: internal error: sorry, this program can handle only a maximzm of %d TTMs.\n", kWho, kMaxTtms);
	if (!run.dummy && fputs(kCountPlaceholder, temp.get()) < 0)
		fail(run, "error: failed to write to %s: %s\n", path, strerror(errno));

	unsigned customs = 0;
	std::set<std::string> custom_names;
	for (long i = 0; i < count; ++i) {
		matrices.need(path);
		const char* colon = strrchr(matrices.text, ':');
		if (!colon)
			fail(run, "syntax error:\"%s\":%u: missing colon.\n", path, matrices.line);
		const char* name = colon + 1;
		if (!*name)
			fail(run, "syntax error:\"%s\":%u: missing TTM name.\n", path, matrices.line);
		if (holds_separator(name))
			fail(run, "syntax error:\"%s\":%u: the TTM name \"%s\" must not contain '/' or '\\'.\n", path,
			     matrices.line, name);

		FILE* target = temp.get();
		const char* target_path = temp_path;
		TFile custom;
		char custom_path[kMaxPath];
		if (!is_standard_ttm(name)) {
			// A second file of one name would replace the first one's.
			if (!custom_names.insert(name).second)
				fail(run, "syntax error:\"%s\":%u: the custom TTM \"%s\" is given a second time.\n", path,
				     matrices.line, name);
			say(run, "found custom TTM \"%s\".\n", name);
			++customs;
			if (!format_path(custom_path, "%s%s.%s.ttm", folder.c_str(), name, base.c_str()))
				fail(run,
				     "%s: internal error: sorry, internal buffers are too small in  order to assemble the string "
				     "\"%s%s.%s.ttm\".\n",
				     kWho, folder.c_str(), name, base.c_str());
			if (run.dummy) {
				say(run, "would create file \"%s\".\n", custom_path);
			} else {
				custom.reset(fopen(custom_path, "w"));
				if (!custom)
					fail(run, "error: failed to create file \"%s\": %s\n", custom_path, strerror(errno));
				target = custom.get();
				target_path = custom_path;
			}
		}
		if (!run.dummy)
			put(run, target, target_path, matrices.text, "MATRIX NAME");

		const int64_t width = matrices.dimension("MATRIX WIDTH");
		if (!run.dummy)
			put(run, target, target_path, matrices.text, "MATRIX WIDTH");
		const int64_t height = matrices.dimension("MATRIX HEIGHT");
		if (!run.dummy)
			put(run, target, target_path, matrices.text, "MATRIX HEIGHT");

		for (int64_t value = width * height; value > 0; --value) {
			matrices.need(kUnknownFile);
			if (!begins_with_hex_number(matrices.text))
				fail(run, "syntax error:\"%s\":%u: \"%s\" is no valid hex number.\n", path, matrices.line,
				     matrices.text);
			if (!run.dummy)
				put(run, target, target_path, matrices.text, nullptr);
		}
		// A custom file that did not reach the disk whole must not leave the matrix file.
		if (custom && fclose(custom.release()) != 0)
			fail(run, "error: failed to write to file \"%s\": %s\n", custom_path, strerror(errno));
	}
	// The rewritten matrix file would not keep them.
	while (matrices.next(kUnknownFile)) {
		if (!is_blank(matrices.text))
			fail(run, "syntax error:\"%s\":%u: line after the last matrix.\n", path, matrices.line);
	}

	if (customs == 0) {
		say(run, "did not find any custom TTMs. No TTMs have been extracted.\n");
		if (!run.dummy) {
			temp.reset();
			if (remove(temp_path) != 0)
				fail(run, "error: failed to delete the file \"%s\": %s\n", temp_path, strerror(errno));
		}
		return;
	}
	if (run.dummy) {
		say(run, "would have extracted %u custom TTMs.\n", customs);
		return;
	}
	if (fseek(temp.get(), 0, SEEK_SET) != 0)
		fail(run, "error: seek failed: %s\n", strerror(errno));
	if (fprintf(temp.get(), "MATRIX COUNT:%04u\n", static_cast<unsigned>(count) - customs) < 0)
		fail(run, "error: failed to write MATRIX COUNT to file \"%s\".\n", temp_path);
	if (fclose(temp.release()) != 0)
		fail(run, "error: failed to write to file \"%s\": %s\n", temp_path, strerror(errno));
	// One rename puts the new file in place; the old one stays until then.
	if (run.io.rename_file(temp_path, path) != 0)
		fail(run, "error: failed to rename \"%s\" to \"%s\": %s\n", temp_path, path, strerror(errno));
	say(run, "have extracted %u custom TTMs.\n", customs);
}

}  // namespace plotswap
