// Text at the Python boundary: UTF-8 both ways, with surrogate escapes for
// bytes that are not valid UTF-8, so that any bytes come back unchanged.
#include "script/ScriptInternal.h"

#include <cstring>

namespace script {

namespace {

constexpr const char* kErrors = "surrogateescape";

}  // namespace

PyObject* TextToPython(const char* text, size_t length)
{
	if (!text)
		return PyUnicode_FromStringAndSize("", 0);
	if (length > static_cast<size_t>(PY_SSIZE_T_MAX)) {
		PyErr_SetString(PyExc_OverflowError, "text too long for a str");
		return nullptr;
	}
	return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(length), kErrors);
}

PyObject* TextToPython(const char* text) { return TextToPython(text, text ? strlen(text) : 0); }

PyObject* PythonToBytes(PyObject* object)
{
	if (!object || !PyUnicode_Check(object)) {
		PyErr_Format(PyExc_TypeError, "a str is required, not %.200s", object ? Py_TYPE(object)->tp_name : "NULL");
		return nullptr;
	}
	return PyUnicode_AsEncodedString(object, "utf-8", kErrors);
}

int TextArg(PyObject* object, void* holder)
{
	STextArg* arg = static_cast<STextArg*>(holder);
	PyObject* bytes = PythonToBytes(object);
	if (!bytes)
		return 0;
	const char* text = PyBytes_AS_STRING(bytes);
	const Py_ssize_t length = PyBytes_GET_SIZE(bytes);
	if (memchr(text, 0, static_cast<size_t>(length))) {
		Py_DECREF(bytes);
		PyErr_SetString(PyExc_ValueError, "embedded null character");
		return 0;
	}
	Py_XSETREF(arg->bytes, bytes);
	arg->text = text;
	arg->length = length;
	return 1;
}

}  // namespace script
