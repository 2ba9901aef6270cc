/*
 * Text drawing and measuring use fixed metrics and are recorded, text flags are parsed from words,
 * and markup calls are counted. Calls that only measure are counted but not stored. The clip
 * rectangle is kept only so it can be read back.
 */
#include "ui/testing/RecordingDC.h"

#include "base/String.h"

#include <cstring>
#include <strings.h>

namespace uitesting {

using O2DS::C2DRect;

void CRecordingDC::Clear()
{
	// Clears the records and counters. lineHeight and the clip rectangle are left unchanged.
	events.clear();
	tiles.clear();
	texts.clear();
	parses = markups = measures = 0;
}

void CRecordingDC::DrawText(O2DS::STextOutput& out, const base::CUniString& text, int caret)
{
	// Width is the length times kCharWidth and height is one line. For example, "abc" gives 24 by
	// 12, and empty text gives 0 by 0.
	out.rcOut = {0, 0, int32_t(text.length()) * kCharWidth, text.length() ? lineHeight : 0};
	if (!out.bDraw) {
		++measures;
		return;
	}
	const base::CString utf8 = text;
	texts.push_back({out.pRect ? *out.pRect : C2DRect{}, utf8.c_str(), caret, out.dwColor, out.fccFont, out.dwFlags,
	                 out.fScale});
}

void CRecordingDC::MeasureText(const O2DS::STextOutput&, const base::CUniString& text, O2DS::C2DPoint& size)
{
	++measures;
	size = {int32_t(text.length()) * kCharWidth, text.length() ? lineHeight : 0};
}

// Matching is by case-insensitive substring. "CenterX Bottom" gives TEXT_CENTERX | TEXT_BOTTOM,
// and a null pointer gives 0.
uint32_t CRecordingDC::ParseTextFlags(const char* words)
{
	struct SWord
	{
		const char* word;
		uint32_t bits;
	};
	static const SWord kWords[] = {{"left", O2DS::TEXT_LEFT},     {"right", O2DS::TEXT_RIGHT},
	                               {"centerx", O2DS::TEXT_CENTERX}, {"top", O2DS::TEXT_TOP},
	                               {"bottom", O2DS::TEXT_BOTTOM},   {"centery", O2DS::TEXT_CENTERY},
	                               {"break", O2DS::TEXT_LINEBREAK}};
	uint32_t bits = 0;
	for (const SWord& w : kWords)
		if (words && strcasestr(words, w.word))
			bits |= w.bits;
	return bits;
}

base::CStdXMLTreeNode* CRecordingDC::ParseMarkup(const char*, int)
{
	// The text is ignored, and each call makes a new node named "markup".
	++parses;
	return new base::CStdXMLTreeNode(nullptr, base::CString("markup"));
}

void CRecordingDC::SetClipRect(const int rect[4]) { memcpy(m_Clip, rect, sizeof m_Clip); }

void CRecordingDC::ResetClipRect()
{
	// Resets to the same rectangle the clip starts with.
	const int whole[4] = {0, 0, 1 << 20, 1 << 20};
	memcpy(m_Clip, whole, sizeof m_Clip);
}

std::string CRecordingDC::Drawn() const
{
	// For example, texts "a" and "b" give "a|b". No texts give an empty string.
	std::string out;
	for (const SText& t : texts)
		out += (out.empty() ? "" : "|") + t.text;
	return out;
}

}  // namespace uitesting
