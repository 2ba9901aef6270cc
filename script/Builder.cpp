// The value builder of BuildValue and CallFunction: the units the engine's
// callers use, read from a va_list, written into a caller's array so that a
// call needs no argument tuple.
//
//   s z   const char* (UTF-8 with surrogate escapes; null gives None)
//   i I   int, unsigned int
//   l k   int32_t, uint32_t
//   L K   int64_t, uint64_t
//   f d   double (a float argument is promoted)
//   O N   PyObject* (O adds a reference, N takes the caller's)
//   ( )   a tuple of the units between them
//   { }   a dictionary of the units between them, taken as key, value pairs
// Blanks, tabs, commas and colons between units are ignored.
#include "script/ScriptInternal.h"

namespace script {

namespace {

class CBuilder
{
public:
	CBuilder(const char* format, va_list* args) : m_pFormat(format ? format : ""), m_pArgs(args) {}

	// Builds the units up to `end` (0 for the end of the format) into out;
	// the count, or -1 once anything failed (the rest is still consumed).
	int Level(char end, PyObject** out, int capacity)
	{
		int count = 0;
		for (;;) {
			const char c = *m_pFormat;
			if (c == end) {
				if (c)
					++m_pFormat;
				break;
			}
			if (c == 0) {
				Fail(PyExc_SystemError, "unmatched parenthesis in a script value format");
				break;
			}
			++m_pFormat;
			if (c == ')' || c == '}') {
				Fail(PyExc_SystemError, "unmatched parenthesis in a script value format");
				continue;
			}
			if (c == ' ' || c == '\t' || c == ',' || c == ':')
				continue;
			PyObject* value = Unit(c);
			if (m_bFailed) {
				Py_XDECREF(value);
				continue;
			}
			if (count == capacity) {
				Py_DECREF(value);
				Fail(PyExc_SystemError, "too many values in a script value format");
				continue;
			}
			out[count++] = value;
		}
		if (m_bFailed) {
			for (int i = 0; i < count; ++i)
				Py_DECREF(out[i]);
			return -1;
		}
		return count;
	}

private:
	PyObject* Unit(char c)
	{
		switch (c) {
		case 's':
		case 'z': {
			const char* text = va_arg(*m_pArgs, const char*);
			if (m_bFailed)
				return nullptr;
			if (!text)
				Py_RETURN_NONE;
			return Checked(TextToPython(text));
		}
		case 'i': {
			const int value = va_arg(*m_pArgs, int);
			return m_bFailed ? nullptr : Checked(PyLong_FromLong(value));
		}
		case 'I': {
			const unsigned value = va_arg(*m_pArgs, unsigned);
			return m_bFailed ? nullptr : Checked(PyLong_FromUnsignedLong(value));
		}
		case 'l': {
			const int32_t value = va_arg(*m_pArgs, int32_t);
			return m_bFailed ? nullptr : Checked(PyLong_FromLong(value));
		}
		case 'k': {
			const uint32_t value = va_arg(*m_pArgs, uint32_t);
			return m_bFailed ? nullptr : Checked(PyLong_FromUnsignedLong(value));
		}
		case 'L': {
			const long long value = va_arg(*m_pArgs, long long);
			return m_bFailed ? nullptr : Checked(PyLong_FromLongLong(value));
		}
		case 'K': {
			const unsigned long long value = va_arg(*m_pArgs, unsigned long long);
			return m_bFailed ? nullptr : Checked(PyLong_FromUnsignedLongLong(value));
		}
		case 'f':
		case 'd': {
			const double value = va_arg(*m_pArgs, double);
			return m_bFailed ? nullptr : Checked(PyFloat_FromDouble(value));
		}
		case 'O':
		case 'N': {
			PyObject* object = va_arg(*m_pArgs, PyObject*);
			if (c == 'O')
				Py_XINCREF(object);
			if (m_bFailed) {
				Py_XDECREF(object);
				return nullptr;
			}
			if (!object)
				Fail(PyExc_SystemError, "NULL object passed to a script value format");
			return object;
		}
		case '(': {
			PyObject* items[kMaxBuildItems];
			const int count = Level(')', items, kMaxBuildItems);
			if (count < 0)
				return nullptr;
			PyObject* tuple = PyTuple_New(count);
			if (!tuple) {
				for (int i = 0; i < count; ++i)
					Py_DECREF(items[i]);
				m_bFailed = true;
				return nullptr;
			}
			for (int i = 0; i < count; ++i)
				PyTuple_SET_ITEM(tuple, i, items[i]);
			return tuple;
		}
		case '{': {
			PyObject* items[kMaxBuildItems];
			const int count = Level('}', items, kMaxBuildItems);
			if (count < 0)
				return nullptr;
			PyObject* dict = count % 2 == 0 ? PyDict_New() : nullptr;
			bool stored = dict != nullptr;
			for (int i = 0; stored && i + 1 < count; i += 2)
				stored = PyDict_SetItem(dict, items[i], items[i + 1]) == 0;
			for (int i = 0; i < count; ++i)
				Py_DECREF(items[i]);
			if (!stored) {
				Py_XDECREF(dict);
				if (count % 2 != 0)
					Fail(PyExc_SystemError, "a dictionary in a script value format needs key, value pairs");
				m_bFailed = true;
				return nullptr;
			}
			return dict;
		}
		default:
			if (!m_bFailed)
				PyErr_Format(PyExc_SystemError, "bad format char '%c' in a script value format", c);
			m_bFailed = true;
			// Nothing after an unknown unit can be read safely.
			while (*m_pFormat)
				++m_pFormat;
			return nullptr;
		}
	}

	PyObject* Checked(PyObject* value)
	{
		if (!value)
			m_bFailed = true;
		return value;
	}

	void Fail(PyObject* type, const char* message)
	{
		if (!m_bFailed)
			PyErr_SetString(type, message);
		m_bFailed = true;
	}

	const char* m_pFormat;
	va_list* m_pArgs;
	bool m_bFailed = false;
};

// Whether the format is one parenthesised group and nothing else.
bool IsSoleGroup(const char* format)
{
	while (*format == ' ' || *format == '\t')
		++format;
	if (*format != '(')
		return false;
	int depth = 0;
	for (; *format; ++format) {
		if (*format == '(')
			++depth;
		else if (*format == ')' && --depth == 0)
			break;
	}
	if (!*format)
		return false;
	for (++format; *format; ++format)
		if (*format != ' ' && *format != '\t')
			return false;
	return true;
}

}  // namespace

int BuildArguments(const char* format, va_list* args, PyObject** out, int capacity)
{
	if (!format)
		return 0;
	if (IsSoleGroup(format)) {
		while (*format != '(')
			++format;
		CBuilder builder(format + 1, args);
		return builder.Level(')', out, capacity);
	}
	// Leading 32-bit integers, the most common arguments, are built without
	// the general walk, which then takes the rest.
	int count = 0;
	bool failed = false;
	for (; (*format == 'i' || *format == 'l') && count < capacity; ++format) {
		PyObject* value = PyLong_FromLong(va_arg(*args, int32_t));
		if (!value) {
			failed = true;
			++format;
			break;
		}
		out[count++] = value;
	}
	if (!*format && !failed)
		return count;
	CBuilder builder(format, args);
	const int rest = builder.Level(0, out + count, capacity - count);
	if (failed || rest < 0) {
		for (int i = 0; i < count; ++i)
			Py_DECREF(out[i]);
		for (int i = 0; i < rest; ++i)
			Py_DECREF(out[count + i]);
		return -1;
	}
	return count + rest;
}

PyObject* BuildValueV(const char* format, va_list* args)
{
	PyObject* items[kMaxBuildItems];
	CBuilder builder(format, args);
	const int count = builder.Level(0, items, kMaxBuildItems);
	if (count < 0)
		return nullptr;
	if (count == 0)
		Py_RETURN_NONE;
	if (count == 1)
		return items[0];
	PyObject* tuple = PyTuple_New(count);
	if (!tuple) {
		for (int i = 0; i < count; ++i)
			Py_DECREF(items[i]);
		return nullptr;
	}
	for (int i = 0; i < count; ++i)
		PyTuple_SET_ITEM(tuple, i, items[i]);
	return tuple;
}

}  // namespace script
