// DataItems and the module DI, from Python.
#include "script/tests/ScriptTestUtil.h"

#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GdbTypes.h"

#include <cstring>

namespace {

using scripttest::CScriptTest;

// One case for Check: a Python expression and the exact text that Eval must return for it, either
// the result's repr or an error line shaped as "Type: message".
struct SRow
{
	// Evaluated in the script loaded by SetUp, so it can use that script's globals: ints, vec,
	// text, cam, line, u32, i64, u64, fcc and run.
	const char* expression;
	// Compared as a whole string. A tuple expression therefore gives Python's repr, e.g. "(3,
	// 'ok', 5, 0, -7)".
	const char* expected;
};

// The fixture loads one script whose module globals hold the DataItems. Every row of a test works
// on these same items, so a later row sees what an earlier one wrote.
class DataItems : public CScriptTest
{
protected:
	void SetUp() override
	{
		CScriptTest::SetUp();
		Start();
		// ints is a 32-bit integer array of 3 and text a text item with a count of 8; the others
		// are single items. fcc turns a four-character code into an integer from its bytes in
		// little-endian order. run executes statements in the module globals and returns 'ok', so
		// an assignment can sit first in a tuple and its effect shows in the later elements.
		m_pScript = Load("Items.py",
		                 "import DI, MsgSys\n"
		                 "def fcc(text):\n"
		                 "    return int.from_bytes(text.encode(), 'little')\n"
		                 "ints = DI.newDataItem(fcc('i32 '), 3)\n"
		                 "vec = DI.newDataItem(DI.T_VECTOR3D)\n"
		                 "text = DI.newDataItem(fcc('astr'), 8)\n"
		                 "cam = DI.newDataItem(DI.T_CAMERA)\n"
		                 "line = DI.newDataItem(DI.T_COLORLINE)\n"
		                 "u32 = DI.newDataItem(fcc('u32 '))\n"
		                 "i64 = DI.newDataItem(fcc('i64 '))\n"
		                 "u64 = DI.newDataItem(fcc('u64 '))\n"
		                 "def run(code):\n"
		                 "    exec(code, globals())\n"
		                 "    return 'ok'\n");
		// If Load failed, setup ends here, before any Check uses a null script.
		ASSERT_NE(m_pScript, nullptr);
	}
	// The rows run in order against the one script. On failure the expression is streamed, which
	// names the row.
	void Check(const std::vector<SRow>& rows)
	{
		for (const SRow& row : rows)
			EXPECT_EQ(Eval(m_pScript, row.expression), row.expected) << row.expression;
	}
	CScript* m_pScript = nullptr;
};

TEST_F(DataItems, ArraysMembersAndTexts)
{
	// The rows share one script, so writes carry forward. A refused write leaves the old value, as
	// text.get() shows 'seven77' after 'eight888' fails. A text must be shorter than its count: 7
	// bytes fit a count of 8, and 8 bytes do not. 4294967295 written to a color member or to u32
	// reads back as -1. Compound members accept only an item of the member's exact type, and
	// assigning one keeps that very object ('is p').
	Check({
		{"len(ints), run('ints[0] = 5; ints[2] = -7'), ints[0], ints[1], ints[2]", "(3, 'ok', 5, 0, -7)"},
		{"ints[3]", "IndexError: index out of range for DataItem : 3"},
		{"ints[-1]", "IndexError: index out of range for DataItem : -1"},
		{"ints.get(2), ints.get(3)", "IndexError: index out of range for DataItem : 3"},
		{"run('ints[0] = \"x\"')", "TypeError: bad assignment :  \"str\"  to  \"INT32 \""},
		{"run('ints[0] = 2**31')", "TypeError: bad assignment :  \"int\"  to  \"INT32 \""},
		{"run('ints.set(1)')", "TypeError: bad assignment :  \"int\"  to  \"INT32 \""},
		{"len(vec)", "TypeError: DataItem does not support item assignment"},
		{"vec[0]", "TypeError: DataItem does not support item assignment"},
		{"run('vec.x = 2'), vec.x, type(vec.x).__name__", "('ok', 2.0, 'float')"},
		{"vec.q", "AttributeError: DataItem T_VECTOR3D has no attribute named q"},
		{"ints.x", "AttributeError: DataItem INT32 has no attributes"},
		{"run('vec.set((1, 2, 3))'), (vec.x, vec.y, vec.z)", "('ok', (1.0, 2.0, 3.0))"},
		{"run('vec.set((1, 2))')", "TypeError: bad tuple size for assignment to DataItem"},
		{"run('ints.set((1, 2, 3))')", "TypeError: cann't assign tuple to  \"INT32\""},
		{"run('vec.setattr(\"y\", 9)'), vec.getattr('y')", "('ok', 9.0)"},
		{"run('del vec.x')", "TypeError: DataItem members cannot be deleted"},
		// Texts: shorter than the count fit; others are refused.
		{"run('text.set(\"seven77\")'), text.get(), text[6]", "('ok', 'seven77', '7')"},
		{"run('text.set(\"eight888\")')", "ValueError: a text of 8 bytes does not fit the DataItem ASTRING of 8 characters"},
		{"text.get()", "'seven77'"},
		{"run('text[0] = \"S\"'), text.get()", "('ok', 'Seven77')"},
		{"run('text[0] = \"long\"')", "TypeError: bad assignment :  \"str\"  to  \"ASTRING \""},
		// Compound members: nested items, arrays of records, rebinding.
		{"run('cam.Mode = 3; cam.Position.y = 1.5'), cam.Mode, cam.Position.y", "('ok', 3, 1.5)"},
		{"len(line.values), run('line.values[7].m_iColor = 4294967295'), line.values[7].m_iColor", "(8, 'ok', -1)"},
		{"run('p = DI.newDataItem(DI.T_REAL64_VECTOR3D); p.x = 4; cam.PrevPosition = p'), cam.PrevPosition is p",
		 "('ok', True)"},
		{"run('cam.PrevPosition = vec')", "TypeError: bad assignment :  \"T_VECTOR3D\"  to  \"T_REAL64_VECTOR3D \""},
		{"run('cam.set(cam)')", "SystemError: not handled DataItem to DataItem assignment"},
		// "u32 " reads as signed, "i64 " keeps 64 bits, "u64 " has no value.
		{"run('u32.set(4294967295)'), u32.get()", "('ok', -1)"},
		{"run('i64.set(-2**40)'), i64.get()", "('ok', -1099511627776)"},
		{"u64.get()", "TypeError: unknown simple data type in DataItem UINT64"},
		{"DI.DataItem", "AttributeError: module 'DI' has no attribute 'DataItem'"},
		{"type(vec)()", "TypeError: cannot create 'DataItem' instances"},
	});
}

TEST_F(DataItems, ConversionsAndArithmetic)
{
	// toDI(5) + 2 gives a DataItem that converts to 7 but does not compare equal to the int 7.
	// Ints become UINT32 and floats REAL64, so mixing the two is refused either way. 2**32 + 3
	// wraps to 3, and 0xFFFFFFFF + 1 wraps to 0. bool of 1e-7 is False. len of the text 'abc' is
	// 4. A T_CAMERA with count 65536 is refused for its parts, although 65536 is within the count
	// range.
	Check({
		{"int(DI.toDI(5) + 2), DI.toDI(5) + 2 == 7", "(7, False)"},
		{"int(2 + DI.toDI(5)), float(DI.toDI(7) / 2), float(DI.toDI(1.5) * 2.0)", "(7, 3.0, 3.0)"},
		{"float(DI.toDI(-7) / 2), float(7 / DI.toDI(2))", "(-3.0, 3.0)"},
		{"DI.toDI(1) / 0", "ZeroDivisionError: division UINT32 thru UINT32"},
		{"DI.toDI(1.0) / 0.0", "ZeroDivisionError: division REAL64 thru REAL64"},
		{"DI.toDI(1.5) * 2", "TypeError: cann't convert UINT32 to float"},
		{"DI.toDI(5) + 1.5", "TypeError: cann't convert REAL64 to int"},
		{"vec + 1", "TypeError: cann't add UINT32 to T_VECTOR3D"},
		{"DI.toDI(5) + 'x'", "TypeError: unsupported operand type(s) for +: 'DataItem' and 'str'"},
		{"int(-DI.toDI(5)), float(-DI.toDI(2.5)), int(abs(DI.toDI(-3))), int(+DI.toDI(4))", "(-5, -2.5, 3, 4)"},
		{"int(DI.toDI(2**32 + 3)), int(DI.toDI(0xFFFFFFFF) + 1)", "(3, 0)"},
		{"bool(DI.toDI(0)), bool(DI.toDI(2)), bool(DI.toDI(0.0000001))", "(False, True, False)"},
		{"bool(vec)", "TypeError: cann't detect nonzero for T_VECTOR3D"},
		{"int(vec)", "TypeError: cann't convert T_VECTOR3D to int"},
		{"float(DI.toDI(1))", "TypeError: cann't convert UINT32 to float"},
		{"-vec", "TypeError: cann't negative T_VECTOR3D"},
		{"abs(vec)", "TypeError: cann't take abs from T_VECTOR3D"},
		{"DI.toDI('abc').get(), len(DI.toDI('abc'))", "('abc', 4)"},
		{"DI.toDI(b'\\xff'.decode('utf-8', 'surrogateescape')).get() == b'\\xff'.decode('utf-8', 'surrogateescape')",
		 "True"},
		{"DI.toDI(None)", "TypeError: cann't convert NoneType to DataItem"},
		{"len(DI.toDI('x' * 70000))", "ValueError: a text of 70000 bytes is too long for a DataItem (at most 65535)"},
		{"DI.newDataItem(fcc('i32 '), 0)", "ValueError: bad count 0 for a new DataItem (1 to 65536)"},
		{"DI.newDataItem(fcc('i32 '), 65537)", "ValueError: bad count 65537 for a new DataItem (1 to 65536)"},
		{"DI.newDataItem(DI.T_CAMERA, 65536)", "ValueError: a DataItem of T_CAMERA would have more than 65536 parts"},
		{"DI.newDataItem(fcc('nope'))", "TypeError: bad data type 'nope' for a new DataItem"},
		{"DI.newDataItem(fcc('i32 '), 'x')", "TypeError: 'str' object cannot be interpreted as an integer"},
		{"DI.T_CAMERA == fcc('camP'), DI.INT32 == fcc('i32 ')", "(True, True)"},
	});
}

TEST_F(DataItems, PropertyData)
{
	// This is the singleton database that DI's functions read, so properties created here can be
	// reached from the script by their ids.
	gdb::IGameDataBase& db = *gdb::IGameDataBase::m_pSingleton;
	const gdb::FolderId folder = db.CreateFolder(0, "Test");
	// Camera uses the camP layout of DI.T_CAMERA. Small holds one INT32 of 4 bytes, which is too
	// small for a camera item, and is used for the size refusal below.
	const gdb::PropertyId camera = db.CreateProperty(folder, "Camera", gdb::MakeFCC("camP"), 1);
	const gdb::PropertyId small = db.CreateProperty(folder, "Small", gdb::fccINT32, 1);
	ASSERT_NE(camera, 0);
	// Locking without a member path or ref gives the whole property's bytes to write. The property
	// must be unlocked again before the script reads it.
	auto* data = static_cast<unsigned char*>(db.Lock(camera, nullptr, nullptr, 0));
	ASSERT_NE(data, nullptr);
	// Byte i gets i*7 truncated to 8 bits, so each field holds a known pattern. For example, byte
	// 40 holds 280 mod 256 = 24.
	for (int i = 0; i < db.GetPropertySize(camera); ++i)
		data[i] = static_cast<unsigned char>(i * 7);
	int32_t mode = 4242;
	// Mode gets an exact value, so reading it back needs no byte pattern.
	memcpy(data + 16 + 24 + 24, &mode, sizeof mode);  // after Rotation, Position, PrevPosition
	db.Unlock(camera);

	// The script takes the id in decimal. The error messages below print property ids in hex, so
	// 12345 shows as 3039.
	const std::string id = std::to_string(camera);
	// fillDataItem copies the property's bytes into cam and raises nothing, so Exec returns an
	// empty string.
	EXPECT_EQ(Exec(m_pScript, ("DI.fillDataItem(cam, " + id + ")").c_str()), "");
	EXPECT_EQ(Eval(m_pScript, "cam.Mode"), "4242");
	// trackingenabled is expected to hold the last byte, (size - 1) * 7, read as signed 8 bits.
	// With 85 bytes that is 84 * 7 = 588, and 588 mod 256 = 76.
	EXPECT_EQ(Eval(m_pScript, "cam.trackingenabled"), std::to_string(static_cast<int8_t>((db.GetPropertySize(camera) - 1) * 7)));
	EXPECT_EQ(Eval(m_pScript, ("hex(DI.getFCC(" + id + "))").c_str()), "'0x506d6163'");  // "camP"
	// The size refusal names the item's 85 bytes and the property's 4 bytes. The property id in it
	// is formatted with "%x", matching the hex ids printed by the other two messages.
	Check({
		{("DI.fillDataItem(cam, " + std::to_string(small) + ")").c_str(),
		 ("TypeError: fillDataItem: the DataItem T_CAMERA of 85 bytes is larger than the property " +
		  [&] { char t[16]; snprintf(t, sizeof t, "%x", static_cast<unsigned>(small)); return std::string(t); }() +
		  " of 4 bytes").c_str()},
		{"DI.fillDataItem(cam, 12345)", "RuntimeError: fillDataItem: property 3039 does not exist"},
		{"DI.fillDataItem(object(), 1)", "TypeError: DI_fillDataItem: first arg must be a DataItemObject"},
		{"DI.getFCC(12345)", "RuntimeError: getFCC: property 3039 does not exist"},
	});
	// A class that only shares the name is no DataItem.
	EXPECT_EQ(Exec(m_pScript, "class DataItem:\n    pass\n"), "");
	// DataItem() here builds the script's own class, which was just defined in its globals; the
	// first test shows DI has no DataItem attribute.
	EXPECT_EQ(Eval(m_pScript, ("DI.fillDataItem(DataItem(), " + id + ")").c_str()),
	          "TypeError: DI_fillDataItem: first arg must be a DataItemObject");

	// AddDataTypeName adds a name to DI's dictionary.
	Scripts().AddDataTypeName("T_EXTRA", gdb::MakeFCC("xtra"));
	// The name is added after DI was imported, and it still shows as an attribute of that module,
	// holding the code's integer value.
	EXPECT_EQ(Eval(m_pScript, "DI.T_EXTRA == fcc('xtra')"), "True");
}

}  // namespace
