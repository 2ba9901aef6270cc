// The module MsgSys, from Python: look-ups, creation, deletion and the
// lock, copy and unlock of property members.
#include "script/tests/ScriptTestUtil.h"

#include "engine/gdb/GameDataBase.h"

namespace {

using scripttest::CScriptTest;

// Counts gdbEventChanged events seen by OnCamera. The test resets it right before the lock, so
// only events that follow are counted.
int g_iChanged = 0;
// The handler is registered for camP properties. Other events and its other arguments are ignored.
void OnCamera(gdb::EgdbEvent event, void*, gdb::PropertyId, long)
{
	if (event == gdb::gdbEventChanged)
		++g_iChanged;
}

// The fixture's script creates the folder 'Game' under 0, an empty subfolder, a camera property
// and a vector property, plus the DataItems item (T_CAMERA) and vec (T_VECTOR3D).
class MsgSysModule : public CScriptTest
{
protected:
	void SetUp() override
	{
		CScriptTest::SetUp();
		Start();
		m_pScript = Load("Gdb.py",
		                 "import DI, MsgSys\n"
		                 "def run(code):\n"
		                 "    exec(code, globals())\n"
		                 "    return 'ok'\n"
		                 "folder = MsgSys.CreateFolder(0, 'Game')\n"
		                 "empty = MsgSys.CreateFolder(folder, 'Empty')\n"
		                 "cam = MsgSys.CreateProperty(folder, 'Camera', DI.T_CAMERA, 1)\n"
		                 "other = MsgSys.CreateProperty(folder, 'Other', DI.T_VECTOR3D, 1)\n"
		                 "item = DI.newDataItem(DI.T_CAMERA)\n"
		                 "vec = DI.newDataItem(DI.T_VECTOR3D)\n");
		ASSERT_NE(m_pScript, nullptr);
		// cam's repr is its decimal id. m_HexId holds the same id in lower-case hex, the form that
		// the Lock and Unlock messages print for a member or a missing property.
		m_Camera = static_cast<gdb::PropertyId>(atoi(Eval(m_pScript, "cam").c_str()));
		ASSERT_NE(m_Camera, 0);
		char hex[16];
		snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(m_Camera));
		m_HexId = hex;
	}
	// Pairs of strings let the expected texts be built at run time from the ids.
	void Check(const std::vector<std::pair<std::string, std::string>>& rows)
	{
		for (const auto& [expression, expected] : rows)
			EXPECT_EQ(Eval(m_pScript, expression.c_str()), expected) << expression;
	}
	gdb::IGameDataBase& db() { return *gdb::IGameDataBase::m_pSingleton; }

	CScript* m_pScript = nullptr;
	gdb::PropertyId m_Camera = 0;
	std::string m_HexId;
};

// A name look-up ignores case, since 'camera' finds 'Camera'. Misses give 0, '' or () and do not
// raise, except GetPropertyList on a missing folder. In Python the folder path reads '\Game'.
// Deleting a property twice returns None both times.
TEST_F(MsgSysModule, LookUps)
{
	Check({
		{"MsgSys.GetFolderID('\\\\Game') == folder", "True"},
		{"MsgSys.GetPropertyID(folder, 'camera') == cam, MsgSys.GetPropertyID(folder, 'none')", "(True, 0)"},
		{"MsgSys.GetPropertyName(cam), MsgSys.GetPropertyName(12345)", "('Camera', '')"},
		{"MsgSys.PropertyExists(cam), MsgSys.PropertyExists(12345)", "(1, 0)"},
		{"MsgSys.GetPropertyList(folder) == (cam, other), MsgSys.GetPropertyList(empty)", "(True, ())"},
		{"MsgSys.GetPropertyList(9999)", "RuntimeError: GetPropertyList: folder 9999 does not exist"},
		{"MsgSys.PropertyExists(2**31)", "OverflowError: signed integer is greater than maximum"},
		{"MsgSys.GetPropertyID(folder)", "TypeError: gdbGetPropertyID() takes exactly 2 arguments (1 given)"},
		{"MsgSys.GetPropertyID(folder, None)", "TypeError: a str is required, not NoneType"},
		{"MsgSys.GetPropertyID(folder, 'a\\0b')", "ValueError: embedded null character"},
		{"MsgSys.CreateFolder(4000, 'x'), MsgSys.CreateProperty(folder, 'Bad', 1, 1)", "(0, 0)"},
		{"MsgSys.DeleteProperty(other), MsgSys.PropertyExists(other), MsgSys.DeleteProperty(other, 1)",
		 "(None, 0, None)"},
	});
}

TEST_F(MsgSysModule, LockCopiesAndUnlockWritesBack)
{
	// OnCamera hears every camP property, which includes cam.
	const int handler = db().RegisterEventHandler(gdb::MakeFCC("camP"), nullptr, &OnCamera);
	g_iChanged = 0;
	// Lock copies the property into item and returns a GDBDataBuffer. The property stays locked
	// until Unlock.
	Check({
		{"run('buffer = MsgSys.Lock(cam, \"\", item)'), type(buffer).__name__", "('ok', 'GDBDataBuffer')"},
	});
	EXPECT_TRUE(db().IsPropertyLocked(m_Camera));
	// Unlock writes item's fields back, releases the lock and raises exactly one changed event.
	Check({
		{"run('item.Mode = 7; item.Position.x = 2.5; MsgSys.Unlock(buffer, item)')", "'ok'"},
	});
	EXPECT_FALSE(db().IsPropertyLocked(m_Camera));
	EXPECT_EQ(g_iChanged, 1);
	gdb::SDataRef ref{};
	// A silent lock and UnlockWithoutEvents read the data without adding to g_iChanged. With the
	// member path "Mode", the returned pointer starts at that member, so its first 4 bytes are the
	// value.
	const auto* data = static_cast<const unsigned char*>(db().Lock(m_Camera, "Mode", &ref, gdb::kLockSilent));
	ASSERT_NE(data, nullptr);
	int32_t mode = 0;
	memcpy(&mode, data, sizeof mode);
	db().UnlockWithoutEvents(m_Camera);
	EXPECT_EQ(mode, 7);

	// A member path, read back into a fresh item.
	Check({
		{"run('p = DI.newDataItem(DI.T_REAL64_VECTOR3D); b = MsgSys.Lock(cam, \"Position\", p)'), p.x", "('ok', 2.5)"},
		{"run('MsgSys.Unlock(b, p, 3)')", "'ok'"},
		// A spent buffer is refused.
		{"MsgSys.Unlock(b, p)", "RuntimeError: Unlock: the buffer of property " + m_HexId + " was unlocked already"},
	});
	// The handler is removed, so later tests do not reach OnCamera.
	db().UnregisterEventHandler(handler);
}

TEST_F(MsgSysModule, RefusedLocksLeaveNothingLocked)
{
	// A missing member or property is reported with the hex id. A wrong type or array size is
	// reported with the decimal id.
	const std::string& id = m_HexId;
	const std::string decimal = std::to_string(m_Camera);
	Check({
		{"MsgSys.Lock(cam, '', vec)", "TypeError: bad DataItem type T_VECTOR3D for the Property " + decimal},
		{"MsgSys.Lock(cam, '', DI.newDataItem(DI.T_CAMERA, 2))",
		 "TypeError: bad DataItem array size 2 for the Property " + decimal},
		{"MsgSys.Lock(cam, 'Nothing', item)", "RuntimeError: Lock: property " + id + " has no member \"Nothing\""},
		{"MsgSys.Lock(12345, '', item)", "RuntimeError: Lock: property 3039 does not exist"},
		{"MsgSys.Lock(cam, '', object())", "TypeError: the third argument of Lock must be a DataItemObject"},
		// A class that only shares the name is no DataItem.
		{"MsgSys.Lock(cam, '', type('DataItem', (), {})())",
		 "TypeError: the third argument of Lock must be a DataItemObject"},
	});
	// None of the refused Locks left the property locked.
	EXPECT_FALSE(db().IsPropertyLocked(m_Camera));

	// A wrong item at Unlock keeps the lock; the right one then unlocks.
	Check({
		{"run('buffer = MsgSys.Lock(cam, \"\", item)')", "'ok'"},
		{"MsgSys.Unlock(buffer, vec)", "TypeError: bad DataItem type T_VECTOR3D for the Property " + decimal},
		{"MsgSys.Unlock(item, item)",
		 "TypeError: the first argument in SetProperty must be a GDBDataBufferObject (created by Lock)"},
		{"MsgSys.Unlock(buffer, 5)", "TypeError: the second argument in SetProperty must be a DataItemObject"},
	});
	// The wrong arguments to Unlock raised but kept the lock, so the same buffer can still be
	// unlocked with the right item.
	EXPECT_TRUE(db().IsPropertyLocked(m_Camera));
	Check({{"MsgSys.Unlock(buffer, item)", "None"}});
	// This buffer is now spent. The next Lock makes a new one for the member Mode, and its
	// property is then deleted.
	EXPECT_FALSE(db().IsPropertyLocked(m_Camera));

	// A buffer whose property went is refused before anything is written.
	Check({
		{"run('buffer = MsgSys.Lock(cam, \"Mode\", DI.newDataItem(DI.INT32)); MsgSys.DeleteProperty(cam, 1)')", "'ok'"},
		{"run('again = MsgSys.CreateProperty(folder, \"Again\", DI.T_CAMERA, 1)')", "'ok'"},
		{"MsgSys.Unlock(buffer, DI.newDataItem(DI.INT32))",
		 "RuntimeError: Unlock: property " + id + " of the buffer does not exist any more"},
	});
}

}  // namespace
