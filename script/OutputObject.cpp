// The capture of the interpreter's error stream: an object of the type
// "PythonOutputType" set as sys.stderr. It keeps at most 16383 characters for
// the next report and hands every text to the log as whole lines.
#include "script/ScriptInternal.h"

#include "base/Logging.h"
#include "platform/heapwarden/Heapwarden.h"

#include <cstring>

namespace script {

namespace {

// The same text goes two ways: buffer collects it for the next report until TakeOutput or
// ClearOutput, and line gathers it for the log in whole lines or in pieces of kOutputLogLineChars.
struct SOutputObject
{
	PyObject_HEAD
	int capacity;
	char* buffer;  // pooled, capacity bytes, terminated
	int length;
	// The extra byte lets LogLine terminate a full line at index kOutputLogLineChars.
	char line[kOutputLogLineChars + 1];  // the part line not logged yet
	int lineLength;
	// While set, text still goes into buffer but nothing is logged.
	bool quiet;
};

SOutputObject* AsOutput(PyObject* object);

void LogLine(SOutputObject* output)
{
	output->line[output->lineLength] = 0;
	logging.Log(base::LOG_INFO, "python: %s", output->line);
	output->lineLength = 0;
}

void Dealloc(PyObject* self)
{
	SOutputObject* output = reinterpret_cast<SOutputObject*>(self);
	if (output->lineLength > 0)
		LogLine(output);
	if (output->buffer)
		memory::MemMemory.FreePooled(output->buffer);
	FreeHeapObject(self);
}

PyObject* Write(PyObject* self, PyObject* text)
{
	// A null from the conversion is passed up, so the error reaches the interpreter.
	PyObject* bytes = PythonToBytes(text);
	if (!bytes)
		return nullptr;
	WriteOutput(self, PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
	Py_DECREF(bytes);
	Py_RETURN_NONE;
}

PyObject* Flush(PyObject*, PyObject*) { Py_RETURN_NONE; }

PyMethodDef g_Methods[] = {
	{"write", Write, METH_O, nullptr},
	{"flush", Flush, METH_NOARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_Slots[] = {
	{Py_tp_dealloc, reinterpret_cast<void*>(Dealloc)},
	{Py_tp_methods, g_Methods},
	{0, nullptr},
};

PyType_Spec g_Spec = {
	"PythonOutputType", sizeof(SOutputObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, g_Slots,
};

CHeapType g_OutputType(&g_Spec);

SOutputObject* AsOutput(PyObject* object)
{
	// Null for other types, so each function below does nothing on them.
	return g_OutputType.Is(object) ? reinterpret_cast<SOutputObject*>(object) : nullptr;
}

}  // namespace

bool CreateOutputType() { return g_OutputType.Create(); }

void ReleaseOutputType() { g_OutputType.Release(); }

PyObject* NewOutputObject()
{
	if (!g_OutputType.Get())
		return nullptr;
	SOutputObject* output = PyObject_New(SOutputObject, g_OutputType.Get());
	if (!output)
		return nullptr;
	output->capacity = kPythonOutputCapacity;
	output->buffer = static_cast<char*>(memory::MemMemory.AllocPooled(kPythonOutputCapacity, 0));
	output->length = 0;
	output->lineLength = 0;
	output->quiet = false;
	// The fields are set first because Py_DECREF runs Dealloc, which reads lineLength and buffer.
	if (!output->buffer) {
		Py_DECREF(output);
		PyErr_NoMemory();
		return nullptr;
	}
	output->buffer[0] = 0;
	return reinterpret_cast<PyObject*>(output);
}

void WriteOutput(PyObject* object, const char* text, size_t length)
{
	SOutputObject* output = AsOutput(object);
	if (!output || !text)
		return;
	// A text goes in whole or not at all, and the strict test leaves room for the terminator: with
	// capacity 16384 and length 16380, 3 bytes fit (terminator at 16383) and 4 are dropped;
	// dropped text is still logged.
	if (static_cast<size_t>(output->length) + length < static_cast<size_t>(output->capacity)) {
		memcpy(output->buffer + output->length, text, length);
		output->length += static_cast<int>(length);
		output->buffer[output->length] = 0;
	}
	if (output->quiet)
		return;
	// Each newline logs the gathered line, an empty one too; a line that reaches
	// kOutputLogLineChars is logged as a piece and continues as a new line.
	for (size_t i = 0; i < length; ++i) {
		if (text[i] == '\n') {
			LogLine(output);
			continue;
		}
		output->line[output->lineLength++] = text[i];
		if (output->lineLength == kOutputLogLineChars)
			LogLine(output);
	}
}

void ClearOutput(PyObject* object)
{
	if (SOutputObject* output = AsOutput(object)) {
		// Only the report text goes; a part line stays for the log.
		output->length = 0;
		output->buffer[0] = 0;
	}
}

const char* TakeOutput(PyObject* object)
{
	SOutputObject* output = AsOutput(object);
	if (!output || output->length == 0)
		return "";
	// The text stays terminated in buffer, so the pointer reads it until the next write overwrites
	// it from the start.
	output->length = 0;
	return output->buffer;
}

void FlushOutputLine(PyObject* object)
{
	SOutputObject* output = AsOutput(object);
	if (output && output->lineLength > 0)
		LogLine(output);
}

void SetOutputQuiet(PyObject* object, bool quiet)
{
	if (SOutputObject* output = AsOutput(object))
		output->quiet = quiet;
}

}  // namespace script
