// The input drives one text edit window: its first bytes choose the
// attributes ("max", "allowed", "forbidden", "caps", "password",
// "multiline", "limitToWidth", a protected prefix and a history), the rest
// are characters and keys sent through the application's keyboard
// receiver, with a frame now and then. The caret stays inside the text and
// typing never makes the text longer than "max".
#include "ui/UserInterface.h"
#include "ui/testing/RecordingDC.h"
#include "ui/testing/UiHarness.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct SReader
{
	const uint8_t* data;
	size_t size;
	size_t at = 0;
	uint8_t Byte() { return at < size ? data[at++] : 0; }
	uint16_t Unit() { return uint16_t(Byte() | Byte() << 8); }
	bool More() const { return at < size; }
	std::string Text(size_t most)
	{
		std::string out;
		for (size_t n = Byte() % (most + 1); n > 0 && More(); --n)
			out += char(Byte() % 95 + 32);
		return out;
	}
};

#define Check(ok) CheckAt(ok, __LINE__)
void CheckAt(bool ok, int line)
{
	if (!ok) {
		fprintf(stderr, "textedit_fuzz: check of line %d failed\n", line);
		abort();
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	SReader in{data, size};
	// One application for the process (kept to its end, past the static
	// objects the base library frees at exit); each input gets a window.
	static auto& ui = *new uitesting::CUiHarness(640, 480);
	static auto& dc = *new uitesting::CRecordingDC();
	O2DS::C2DApp& app = ui.App();
	app.SetI2DDC(&dc);
	dc.Clear();
	auto* edit = dynamic_cast<O2DS::C2DTextEditWindow*>(app.CreateI2DWindow("textedit", nullptr));
	Check(edit != nullptr);
	const uint8_t flags = in.Byte();
	base::TXMLAttributes attributes;
	const int max = int(int16_t(in.Unit())) * 2;  // also negative and beyond the limit
	attributes.Set("max", base::CUniString(std::to_string(max).c_str()));
	attributes.Set("ltwh", base::CUniString(std::to_string(in.Byte()).append(" 0 ").append(std::to_string(in.Byte())).append(" 20").c_str()));
	attributes.Set("align", base::CUniString("none"));
	for (const auto& [bit, name] : {std::pair<int, const char*>{1, "caps"}, {2, "password"}, {4, "multiline"}, {8, "limitToWidth"}})
		attributes.Set(name, base::CUniString(flags & bit ? "true" : "false"));
	if (flags & 16)
		attributes.Set("allowed", base::CUniString(in.Text(12).c_str()));
	if (flags & 32)
		attributes.Set("forbidden", base::CUniString(in.Text(12).c_str()));
	edit->OnOpen("wnd", &attributes);
	edit->SetProtectedPrefix(in.Byte() % 8);
	app.SetFocusWindow(edit);
	const int32_t limit = edit->GetMaxLength();
	Check(limit >= 0 && limit <= O2DS::kMaxEditLength);

	while (in.More()) {
		const uint8_t op = in.Byte();
		switch (op % 8) {
		case 0:
		case 1:
		case 2: ui.Char(in.Unit()); break;
		case 3: ui.Char(uint16_t(in.Byte())); break;
		case 4: ui.Key(in.Byte() % 48); break;
		case 5: edit->SetCaret(in.Byte() & 1 ? O2DS::kCaretAtEnd : in.Unit()); break;
		case 6: edit->AddHistoryLine(edit->GetUniText(), in.Byte() % 4); break;
		case 7:
			dc.Clear();
			if (op & 8)
				app.OnTick(nullptr);
			ui.Frame();
			// The mask shows one character per text character (a space
			// for an empty text).
			if (edit->IsPassword() && !dc.texts.empty())
				Check(dc.texts.back().text.size() == std::max<size_t>(edit->GetUniText().length(), 1));
			break;
		}
		const uint32_t length = edit->GetUniText().length();
		Check(edit->GetCaret() <= length);
		Check(int64_t(length) <= limit);
	}
	app.SetFocusWindow(nullptr);
	app.DestroyWindow(edit);
	app.SetI2DDC(nullptr);
	return 0;
}
