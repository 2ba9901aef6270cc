// The module registry, module creation with constants, and the value
// conversions of the script system.
#include "script/tests/ScriptTestUtil.h"

#include <cstring>

namespace {

using scripttest::CScriptTest;
using scripttest::Show;

// Called with flag 0, so arg is the single argument itself. It returns a new reference to that
// argument, which is why it increments first.
PyObject* Echo(PyObject*, PyObject* arg)
{
	Py_INCREF(arg);
	return arg;
}

// Under METH_VARARGS, args is the tuple of all arguments, so count(1, 2, 3) gives 3.
PyObject* Count(PyObject*, PyObject* args) { return PyLong_FromSsize_t(PyTuple_GET_SIZE(args)); }

// Flag 0 is the old argument style: one argument, passed as it is.
PyMethodDef g_Methods[] = {
	{"echo", Echo, 0, nullptr},
	{"count", Count, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

// Ids are slot indices in the registry. After A, B and C take 0 to 2, removing 1 frees that slot
// and D takes it. E is then appended at 3.
TEST_F(CScriptTest, RecordsAreReusedAndIdsChecked)
{
	// The built-ins take records only while the interpreter starts.
	const int a = Scripts().AddExtensionModule("A", g_Methods, nullptr);
	// B is registered second and must get id 1.
	const int b = Scripts().AddExtensionModule("B", g_Methods, nullptr);
	const int c = Scripts().AddExtensionModule("C", g_Methods, nullptr);
	EXPECT_EQ(a, 0);
	EXPECT_EQ(b, 1);
	EXPECT_EQ(c, 2);
	// Frees slot 1 so that the next registration can take it.
	Scripts().RemoveExtensionModule(1);
	EXPECT_EQ(Scripts().AddExtensionModule("D", g_Methods, nullptr), 1);
	EXPECT_EQ(Scripts().AddExtensionModule("E", g_Methods, nullptr), 3);

	// Collects assertion texts so the test can compare them instead of failing on them.
	CAssertWatch watch;
	// Ids below 0 and ids at or past the size (here 4) are rejected with an assertion and change
	// nothing. That is why F still gets 4 afterwards.
	Scripts().RemoveExtensionModule(-1);
	Scripts().RemoveExtensionModule(4);
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{"RemoveExtensionModule: illegal module id -1 (size 4)",
	                                                    "RemoveExtensionModule: illegal module id 4 (size 4)"}));
	EXPECT_EQ(Scripts().AddExtensionModule("F", g_Methods, nullptr), 4);
}

// Twenty-one records are registered and one more is removed. Every live record becomes an
// importable module at Start, and the removed one does not.
TEST_F(CScriptTest, EveryRegisteredModuleIsCreated)
{
	// More records than the registry's first capacity, and one long name.
	std::vector<std::string> names;
	for (int i = 0; i < 20; ++i)
		names.push_back("Module" + std::to_string(i));
	for (const std::string& name : names)
		Scripts().AddExtensionModule(name.c_str(), g_Methods, nullptr);
	// At 120 characters, the name is cut to kModuleNameChars when the module is made. The
	// sys.modules check below looks for the shortened name.
	const std::string longName(120, 'n');
	Scripts().AddExtensionModule(longName.c_str(), g_Methods, nullptr);
	const int removed = Scripts().AddExtensionModule("Removed", g_Methods, nullptr);
	Scripts().RemoveExtensionModule(removed);
	Start();
	CScript* script = Load("Uses.py", "import sys, Module0, Module19\n");
	ASSERT_NE(script, nullptr);
	// echo returns its one argument unchanged, even a tuple, and count sees three arguments: the
	// result is (5, (1, 2), 3).
	EXPECT_EQ(Eval(script, "Module19.echo(5), Module0.echo((1, 2)), Module0.count(1, 2, 3)"), "(5, (1, 2), 3)");
	// Flag 0 behaves as a one-argument method, so Python itself rejects two arguments.
	EXPECT_EQ(Eval(script, "Module0.echo(1, 2)"), "TypeError: Module0.echo() takes exactly one argument (2 given)");
	EXPECT_EQ(Eval(script, ("'" + longName.substr(0, kModuleNameChars) + "' in sys.modules").c_str()), "True");
	EXPECT_EQ(Eval(script, "'Removed' in sys.modules"), "False");
}

// Registers "Late" at the host's start; told is how often it was told.
struct SLateModule final : IScriptStartListener
{
	// It counts each call and removes itself while it is being notified, so the start code must
	// tolerate removal during its own loop. It then registers "Late" before the modules are
	// created.
	void OnScriptStart(IScriptSystem& scripts) override
	{
		++told;
		if (removeItself)
			IScriptSystem::RemoveStartListener(this);
		scripts.AddExtensionModule("Late", g_Methods, nullptr);
	}
	// Stays at 1 after two starts, which proves the listener was not told again after it removed
	// itself.
	int told = 0;
	// When true, the listener removes itself on its first notification.
	bool removeItself = true;
};

// The listener list is static on IScriptSystem. A second Add of the same pointer still returns
// true, but the listener is kept only once.
TEST_F(CScriptTest, StartListenersRegisterTheirModulesBeforeTheModulesAreMade)
{
	SLateModule late;
	ASSERT_TRUE(IScriptSystem::AddStartListener(&late));
	ASSERT_TRUE(IScriptSystem::AddStartListener(&late));  // once
	Start();
	CScript* script = Load("UsesLate.py", "import Late\n");
	ASSERT_NE(script, nullptr);
	EXPECT_EQ(Eval(script, "Late.echo(7)"), "7");
	// It removed itself: the next start does not tell it again.
	Scripts().Finalize();
	Start();
	EXPECT_EQ(late.told, 1);

	// A full set of waiting listeners refuses one more, and reports it.
	std::vector<SLateModule> waiting(kStartListenerCapacity);
	for (SLateModule& listener : waiting)
		ASSERT_TRUE(IScriptSystem::AddStartListener(&listener));
	CAssertWatch watch;
	EXPECT_FALSE(IScriptSystem::AddStartListener(&late));
	EXPECT_EQ(watch.Texts(), std::vector<std::string>{"AddStartListener: 8 listeners wait already"});
	// These listeners live in a local vector. Leaving them in the static list would leave pointers
	// to destroyed objects for later tests.
	for (SLateModule& listener : waiting)
		IScriptSystem::RemoveStartListener(&listener);
}

// Each constant takes its value from the field that matches its type. LONG reads the third field
// (0), INT reads the fourth (2 and -3), and FLOAT reads the fifth (0.5). Type 7 is reported and
// skipped, and the constants after it are still added.
TEST_F(CScriptTest, ConstantsByType)
{
	const SScriptConstant constants[] = {
		{SScriptConstant::TYPE_LONG, "MOUSEBTN_L", 0, 99, 9.0f},
		{SScriptConstant::TYPE_INT, "COLOR_RED", 99, 2, 9.0f},
		{SScriptConstant::TYPE_FLOAT, "HALF", 99, 99, 0.5f},
		{7, "ODD", 1, 1, 1.0f},
		{SScriptConstant::TYPE_INT, "AFTER_ODD", 0, -3, 0.0f},
		{SScriptConstant::TYPE_INT, nullptr, 0, 0, 0.0f},
	};
	// This list holds only the terminating entry with a null name, so NoConsts gets no constants.
	// It also has no methods, since nullptr is passed.
	const SScriptConstant none[] = {{SScriptConstant::TYPE_INT, nullptr, 0, 5, 0.0f}};
	Scripts().AddExtensionModule("Consts", g_Methods, constants);
	Scripts().AddExtensionModule("NoConsts", nullptr, none);
	CAssertWatch watch;
	Start();
	// The only assertion at Start is for ODD. That shows AFTER_ODD was still processed after the
	// bad entry.
	EXPECT_EQ(watch.Texts(), std::vector<std::string>{"ExecuteExtensionModule: ODD has unknown value type"});
	CScript* script = Load("UsesConsts.py", "import Consts, NoConsts\n");
	ASSERT_NE(script, nullptr);
	EXPECT_EQ(Eval(script, "Consts.MOUSEBTN_L, Consts.COLOR_RED, Consts.HALF, Consts.AFTER_ODD, hasattr(Consts, 'ODD')"),
	          "(0, 2, 0.5, -3, False)");
	EXPECT_EQ(Eval(script, "sorted(k for k in vars(NoConsts) if not k.startswith('__'))"), "[]");
}

// BuildValue through the interface's variable arguments.
template <class... T>
std::string Built(IScriptSystem& scripts, const char* format, T... values)
{
	// Forwards the arguments unchanged through the variadic BuildValue and turns the result into
	// text with Show.
	return Show(scripts.BuildValue(format, values...));
}

TEST_F(CScriptTest, BuildValueUnits)
{
	Start();
	IScriptSystem& s = Scripts();
	// This is a new reference owned by the test. "O" does not take it over, so the test drops it
	// at the end.
	PyObject* borrowed = PyLong_FromLong(7);
	EXPECT_EQ(Built(s, "s", "caf\xc3\xa9"), "'café'");
	EXPECT_EQ(Built(s, "s", "\xff"), "'\\udcff'");
	EXPECT_EQ(Built(s, "z", static_cast<const char*>(nullptr)), "None");
	EXPECT_EQ(Built(s, "iI", -1, 4294967295u), "(-1, 4294967295)");
	EXPECT_EQ(Built(s, "lk", int32_t{-2}, uint32_t{4294967295u}), "(-2, 4294967295)");
	EXPECT_EQ(Built(s, "LK", int64_t{-5000000000}, uint64_t{18446744073709551615ull}),
	          "(-5000000000, 18446744073709551615)");
	EXPECT_EQ(Built(s, "fd", 1.5, 0.25), "(1.5, 0.25)");
	EXPECT_EQ(Built(s, "(s(ii)), O", "a", 1, 2, borrowed), "(('a', (1, 2)), 7)");
	// "N" takes over the new reference from PyLong_FromLong, so nothing leaks here.
	EXPECT_EQ(Built(s, "N", PyLong_FromLong(8)), "8");
	EXPECT_EQ(Built(s, ""), "None");
	EXPECT_EQ(Built(s, "()"), "()");
	EXPECT_EQ(Built(s, "(s)", "x"), "('x',)");
	EXPECT_EQ(Built(s, "q", 1), "SystemError: bad format char 'q' in a script value format");
	EXPECT_EQ(Built(s, "(i", 1), "SystemError: unmatched parenthesis in a script value format");
	EXPECT_EQ(Built(s, "O", static_cast<PyObject*>(nullptr)), "SystemError: NULL object passed to a script value format");
	// On failure the N objects are taken all the same.
	PyObject* taken = PyUnicode_FromString("taken");
	// The extra reference brings taken's count to 2. If "N" takes its reference even though 'q'
	// fails, the count drops back to 1, while borrowed, passed by "O", must not change.
	const Py_ssize_t before = Py_REFCNT(borrowed);
	Py_INCREF(taken);
	EXPECT_EQ(Built(s, "ONq", borrowed, taken), "SystemError: bad format char 'q' in a script value format");
	EXPECT_EQ(Py_REFCNT(taken), 1);
	EXPECT_EQ(Py_REFCNT(borrowed), before);
	Py_DECREF(taken);
	Py_DECREF(borrowed);
}

// Conversions in both directions. Ints, unsigned, 64-bit, floats and strings become the matching
// Python objects, and a null string becomes ''. An empty variant gives nullptr with an assertion.
TEST_F(CScriptTest, VariantsBothWays)
{
	Start();
	IScriptSystem& s = Scripts();
	const float quad[4] = {1, 2, 3, 4};
	base::CVariant quadVariant;
	quadVariant = quad;
	struct { base::CVariant value; const char* shown; } rows[] = {
		{base::CVariant(-3), "-3"},
		{base::CVariant(4294967295u), "4294967295"},
		{base::CVariant(int64_t{-5000000000}), "-5000000000"},
		{base::CVariant(1.5f), "1.5"},
		{base::CVariant(0.25), "0.25"},
		{base::CVariant("caf\xc3\xa9"), "'café'"},
		{base::CVariant(static_cast<const char*>(nullptr)), "''"},
		{quadVariant, "(1.0, 2.0, 3.0)"},
	};
	for (const auto& row : rows)
		EXPECT_EQ(Show(s.VariantToPyObject(row.value)), row.shown) << row.shown;
	CAssertWatch watch;
	EXPECT_EQ(s.VariantToPyObject(base::CVariant()), nullptr);
	EXPECT_TRUE(watch.Saw("VariantToPyObject: unsupported variant type 0"));

	// Converting back, None and tuples give an empty variant, and True gives int 1. Values that
	// fit 32 bits stay int, while 2**40 becomes int64. 2**70 fits neither and gives an empty
	// variant. A float is read back as text with four decimals, and a surrogate-escaped string
	// gives back its original bytes.
	struct { const char* expression; base::CVariant::EVarType type; const char* text; } back[] = {
		{"None", base::CVariant::VAR_EMPTY, ""},
		{"(1, 2)", base::CVariant::VAR_EMPTY, ""},
		{"True", base::CVariant::VAR_INT, "1"},
		{"-2147483648", base::CVariant::VAR_INT, "-2147483648"},
		{"2**40", base::CVariant::VAR_INT64, "1099511627776"},
		{"2**70", base::CVariant::VAR_EMPTY, ""},
		{"2.5", base::CVariant::VAR_DOUBLE, "2.5000"},
		{"b'\\xff'.decode('utf-8', 'surrogateescape') + 'x'", base::CVariant::VAR_STRING, "\xffx"},
	};
	PyObject* globals = PyDict_New();
	for (const auto& row : back) {
		PyObject* object = PyRun_String(row.expression, Py_eval_input, PyEval_GetBuiltins(), globals);
		ASSERT_NE(object, nullptr) << row.expression;
		const base::CVariant variant = s.PyObjectToVariant(object);
		EXPECT_EQ(variant.getType(), row.type) << row.expression;
		if (row.type != base::CVariant::VAR_EMPTY) {
			EXPECT_STREQ(static_cast<const char*>(variant), row.text) << row.expression;
		}
		// No conversion may leave a Python error pending, not even the 2**70 overflow.
		EXPECT_FALSE(PyErr_Occurred()) << row.expression;
		Py_DECREF(object);
	}
	Py_DECREF(globals);
}

// An empty array gives (), and a null array pointer gives nullptr. An unsigned 4294967295 stays
// positive, in a one-element tuple.
TEST_F(CScriptTest, LongTuples)
{
	Start();
	base::TArray<int32_t> signedValues;
	base::TArray<uint32_t> unsignedValues;
	EXPECT_EQ(Show(Scripts().BuildLongTuple(&signedValues)), "()");
	EXPECT_EQ(Scripts().BuildLongTuple(static_cast<const base::TArray<int32_t>*>(nullptr)), nullptr);
	signedValues.Add(-1);
	signedValues.Add(7);
	unsignedValues.Add(4294967295u);
	EXPECT_EQ(Show(Scripts().BuildLongTuple(&signedValues)), "(-1, 7)");
	EXPECT_EQ(Show(Scripts().BuildLongTuple(&unsignedValues)), "(4294967295,)");
}

}  // namespace
